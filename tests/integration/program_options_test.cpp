// Every installed program answers --help and --version as a desktop user or a
// package check calls it: no display, a fresh home, nothing written there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramOptionsTest : public ::testing::Test {
protected:
    // No display and no platform plugin chosen: the answers must not need a window system.
    ProgramRun run(const std::string& program, const std::string& arguments, const std::string& environment = "") {
        const fs::path out = temp_.path() / "stdout";
        const fs::path err = temp_.path() / "stderr";
        const fs::path home = temp_.path() / "home";
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME "
            "-u XDG_DATA_HOME HOME='" +
            home.string() + "' " + environment + " '" + program + "' " + arguments + " > '" + out.string() + "' 2> '" +
            err.string() + "' < /dev/null";
        const int status = std::system(command.c_str());
        ProgramRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readText(out);
        result.err = readText(err);
        fs::remove(out);
        fs::remove(err);
        return result;
    }
    void SetUp() override { fs::create_directories(temp_.path() / "home"); }
    bool homeIsEmpty() const { return fs::is_empty(temp_.path() / "home"); }

    TempFolder temp_;
};

struct Program {
    const char* name;
    const char* path;
    const char* helpMentions;  // an option the help text must list
};

const Program kPrograms[] = {
    {"ostrel-master", OSTREL_MASTER, "--version"},
    {"ostrel-panel-sim", OSTREL_PANEL_SIM_PATH, "--control-port"},
    {"ostrel-master-passwd", OSTREL_PASSWD_TOOL, "--stdin"},
    {"ostrel-demo-calibration", OSTREL_DEMO_CALIBRATION, "DRIVE_C_FOLDER"},
    {"ostrel-cli", OSTREL_CLI_PATH, "convert"},
};

TEST_F(ProgramOptionsTest, VersionAndHelpAnswerWithoutADisplayAndTouchNothing) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const ProgramRun version = run(program.path, "--version");
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, std::string(program.name) + " " + OSTREL_VERSION + "\n");

        const ProgramRun help = run(program.path, "--help");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_NE(help.out.find(program.name), std::string::npos) << help.out;
        EXPECT_NE(help.out.find(program.helpMentions), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;

        EXPECT_TRUE(homeIsEmpty()) << "settings or drive folders were created";
    }
}

TEST_F(ProgramOptionsTest, AnUnknownOptionFailsWithAMessage) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        // The console checks its options once its window system is up; offscreen stands in for a desktop.
        const ProgramRun r = run(program.path, "--no-such-option", "QT_QPA_PLATFORM=offscreen");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("no-such-option"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(homeIsEmpty()) << "settings or drive folders were created";
    }
}

}  // namespace
}  // namespace ostrel::test
