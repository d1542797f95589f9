// ostrel-master-passwd run as a script would: --stdin against a private
// XDG_CONFIG_HOME, then the stored hash checked as the console checks it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "admin_password.h"
#include "console_settings.h"
#include "profile.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

class PasswdToolTest : public ::testing::Test {
protected:
    fs::path settingsFile() const { return temp_.path() / "config" / "ostrel-master" / "console.ini"; }

    // The tool with `input` on its standard input, in a session of its own so
    // it never finds a controlling terminal; paths under mkdtemp's folder need
    // no quoting beyond single quotes.
    ToolRun run(const std::string& arguments, const std::string& input) {
        const fs::path in = temp_.path() / "stdin";
        const fs::path out = temp_.path() / "output";
        writeText(in, input);
        const std::string command = "XDG_CONFIG_HOME='" + (temp_.path() / "config").string() + "' XDG_DATA_HOME='" +
                                    (temp_.path() / "data").string() + "' setsid -w '" OSTREL_PASSWD_TOOL "' " +
                                    arguments + " < '" + in.string() + "' > '" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ToolRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = readText(out);
        fs::remove(in);
        fs::remove(out);
        return result;
    }
    // The tool on a pseudo-terminal of its own: each line of `lines` is typed once the tool has prompted for it
    // and turned echo off, then everything it shows is read until it exits.
    ToolRun runOnATerminal(const std::vector<std::string>& lines) {
        const std::string config = "XDG_CONFIG_HOME=" + (temp_.path() / "config").string();
        const std::string data = "XDG_DATA_HOME=" + (temp_.path() / "data").string();
        int master = -1;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            ::putenv(const_cast<char*>(config.c_str()));
            ::putenv(const_cast<char*>(data.c_str()));
            ::execl(OSTREL_PASSWD_TOOL, OSTREL_PASSWD_TOOL, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ToolRun result;
        if (child < 0) {
            ADD_FAILURE() << "forkpty failed";
            return result;
        }
        std::size_t typed = 0;
        std::size_t answeredAt = std::string::npos;  // output size when the last line was typed
        char buffer[256];
        for (;;) {
            // A bound against a tool that waits for a line it will never get; never reached when all is well.
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) {
                ADD_FAILURE() << "the tool waits for input: " << result.output;
                ::kill(child, SIGKILL);
                break;
            }
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;  // the tool ended and closed its side (EIO)
            }
            result.output.append(buffer, static_cast<std::size_t>(n));
            // A prompt is waiting: the output ends in one of the tool's two prompts and nothing was typed since.
            // Its error lines start "ostrel-master-passwd: " and can arrive as a read of their own, so a bare
            // ": " is no prompt.
            const bool atPrompt = result.output.ends_with("characters): ") || result.output.ends_with("password: ");
            const bool prompted = atPrompt && result.output.size() != answeredAt;
            if (prompted && typed < lines.size()) {
                // The tool turns echo off after its prompt, dropping what was typed before: type after that.
                termios mode{};
                for (int i = 0; i < 60'000 && ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0; ++i) {
                    ::usleep(1000);
                }
                const std::string line = lines[typed++] + "\n";
                EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                answeredAt = result.output.size();
            }
        }
        ::close(master);
        int status = 0;
        ::waitpid(child, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    std::string storedHash() const { return profileString(settingsFile(), "Console", "AdminPasswordHash", "", 4096); }

    TempFolder temp_;
};

TEST_F(PasswdToolTest, StdinSetsTheHashOnlyAndKeepsTheLinkPassword) {
    fs::create_directories(settingsFile().parent_path());
    writeText(settingsFile(), "[Console]\nDriveRoot=drives/C\nLinkPassword=Link-Sentinel-8812\n");

    const ToolRun r = run("--stdin", "Tr0ub4dor &3\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Tr0ub4dor"), std::string::npos) << r.output;

    const std::string content = readText(settingsFile());
    EXPECT_EQ(content.find("Tr0ub4dor"), std::string::npos);
    EXPECT_NE(content.find("LinkPassword=Link-Sentinel-8812\n"), std::string::npos);
    EXPECT_EQ(storedHash().rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The console reads it back: the new password with its blank, nothing else.
    const ConsoleSettings settings = loadConsoleSettings(settingsFile());
    EXPECT_TRUE(verifyAdminPassword(settings.adminPasswordHash, "Tr0ub4dor &3"));
    EXPECT_FALSE(verifyAdminPassword(settings.adminPasswordHash, "Tr0ub4dor"));
    EXPECT_FALSE(verifyAdminPassword(settings.adminPasswordHash, "kobuez"));
}

TEST_F(PasswdToolTest, CreatesAMissingSettingsFileAndTakesAWindowsLineEnd) {
    const ToolRun r = run("--stdin", "pw-from-script\r\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(verifyAdminPassword(storedHash(), "pw-from-script"));
    EXPECT_EQ(profileString(settingsFile(), "Console", "LinkPassword", ""), kDefaultLinkPassword);
}

TEST_F(PasswdToolTest, RefusalsLeaveTheStoredPasswordAlone) {
    ASSERT_EQ(run("--stdin", "keep-me-please\n").exitCode, 0);
    const std::string kept = readText(settingsFile());

    const std::string longLine = std::string(2000, 'x') + "\n";
    struct Refusal {
        const char* arguments;
        const char* input;
        int exitCode;
    };
    const Refusal refusals[] = {
        {"--stdin", "", 1},                // nothing on stdin
        {"--stdin", "\n", 1},              // an empty password
        {"--stdin", longLine.c_str(), 1},  // longer than any typed password
        {"--stdin", "seven77\n", 1},       // shorter than eight characters
        {"--bogus", "x\n", 2},
        {"", "typed\ntyped\n", 1},  // no terminal here: the tool does not read stdin unasked
    };
    for (const Refusal& refusal : refusals) {
        const ToolRun r = run(refusal.arguments, refusal.input);
        EXPECT_EQ(r.exitCode, refusal.exitCode) << refusal.arguments << ": " << r.output;
        EXPECT_FALSE(r.output.empty());
        EXPECT_EQ(readText(settingsFile()), kept);
    }
    EXPECT_TRUE(verifyAdminPassword(storedHash(), "keep-me-please"));
}

// Both ways of giving the password refuse one below eight characters, say why and change nothing; typed at
// the terminal it is refused before the retype is asked for.
TEST_F(PasswdToolTest, ShortPasswordsAreRefusedWithTheReason) {
    ASSERT_EQ(run("--stdin", "keep-me-please\n").exitCode, 0);
    const std::string kept = readText(settingsFile());
    struct Case {
        const char* name;
        bool terminal;
        const char* input;
        int exitCode;
    };
    const Case cases[] = {
        {"stdin, 7", false, "1234567", 1},
        {"terminal, 7", true, "1234567", 1},
        {"terminal, 7 characters in 9 bytes", true, "p\xc3\xa4ssw\xc3\xb6r", 1},
        {"stdin, 8", false, "12345678", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = c.terminal ? runOnATerminal({c.input, c.input}) : run("--stdin", c.input + std::string("\n"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        if (c.exitCode != 0) {
            EXPECT_NE(r.output.find("must have at least 8 characters. Nothing changed."), std::string::npos)
                << r.output;
            EXPECT_EQ(r.output.find("Retype"), std::string::npos) << r.output;
            EXPECT_EQ(readText(settingsFile()), kept);
        }
    }
    EXPECT_TRUE(verifyAdminPassword(storedHash(), "12345678"));

    // Eight characters at the terminal: asked again, then stored.
    const ToolRun typed = runOnATerminal({"abcdefgh", "abcdefgh"});
    EXPECT_EQ(typed.exitCode, 0) << typed.output;
    EXPECT_NE(typed.output.find("Retype"), std::string::npos) << typed.output;
    EXPECT_EQ(typed.output.find("abcdefgh"), std::string::npos) << "no echo: " << typed.output;
    EXPECT_TRUE(verifyAdminPassword(storedHash(), "abcdefgh"));
}

}  // namespace
}  // namespace ostrel::platform
