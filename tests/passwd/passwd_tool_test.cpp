// ostrel-master-passwd run as a script would: --stdin against a private
// XDG_CONFIG_HOME, then the stored hash checked as the console checks it.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
    fs::path settingsFile() const { return temp.path() / "config" / "ostrel-master" / "console.ini"; }

    // The tool with `input` on its standard input, in a session of its own so
    // it never finds a controlling terminal; paths under mkdtemp's folder need
    // no quoting beyond single quotes.
    ToolRun run(const std::string& arguments, const std::string& input) {
        const fs::path in = temp.path() / "stdin";
        const fs::path out = temp.path() / "output";
        writeText(in, input);
        const std::string command = "XDG_CONFIG_HOME='" + (temp.path() / "config").string() + "' XDG_DATA_HOME='" +
                                    (temp.path() / "data").string() + "' setsid -w '" OSTREL_PASSWD_TOOL "' " +
                                    arguments + " < '" + in.string() + "' > '" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ToolRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = readText(out);
        fs::remove(in);
        fs::remove(out);
        return result;
    }
    std::string storedHash() const { return profileString(settingsFile(), "Console", "AdminPasswordHash", "", 4096); }

    TempFolder temp;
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
    ASSERT_EQ(run("--stdin", "keep-me\n").exitCode, 0);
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
        {"--bogus", "x\n", 2},
        {"", "typed\ntyped\n", 1},  // no terminal here: the tool does not read stdin unasked
    };
    for (const Refusal& refusal : refusals) {
        const ToolRun r = run(refusal.arguments, refusal.input);
        EXPECT_EQ(r.exitCode, refusal.exitCode) << refusal.arguments << ": " << r.output;
        EXPECT_FALSE(r.output.empty());
        EXPECT_EQ(readText(settingsFile()), kept);
    }
    EXPECT_TRUE(verifyAdminPassword(storedHash(), "keep-me"));
}

}  // namespace
}  // namespace ostrel::platform
