// The run command's demo settings file holds the [Output] section a first start of the console writes, also
// when the demo folder was made before the section existed, and only once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "output_settings.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

// Runs the script through the shell and hands back the raw std::system status, which is 0 only
// when the script itself exits with 0. The single quotes keep a path with spaces in one argument.
int prepareDemo(const fs::path& demo) {
    const std::string command =
        "bash '" OSTREL_SOURCE_DIR "/scripts/prepare-demo.sh' '" + demo.string() + "' 7000 >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Each search resumes one character after the last hit, so overlapping matches count too: "aa" in
// "aaa" gives 2.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(DemoSettings, HoldTheOutputSectionOfAFirstStartOnce) {
    TempFolder temp;
    const fs::path fresh = temp.path() / "fresh";
    const fs::path older = temp.path() / "older";
    const fs::path olderSettings = older / "config" / "ostrel-master" / "console.ini";
    writeText(olderSettings, "[Console]\nDriveRoot=/somewhere\nLinkPassword=9974\n");
    // The fresh folder does not exist before the script runs, while the older one already has a
    // console.ini without the section. Both must end up with the same single section.
    for (const fs::path& demo : {fresh, older}) {
        SCOPED_TRACE(demo.filename().string());
        ASSERT_EQ(prepareDemo(demo), 0);
        ASSERT_EQ(prepareDemo(demo), 0) << "a second run changes nothing";
        const fs::path settings = demo / "config" / "ostrel-master" / "console.ini";
        const std::string text = readText(settings);
        EXPECT_EQ(count(text, defaultOutputSection()), 1u) << text;
        EXPECT_EQ(count(text, "[Output]"), 1u) << text;
        // A reverse search limited to position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("[Console]\nDriveRoot=", 0), 0u) << text;
        EXPECT_TRUE(readOutputSettings(settings).problems.empty());
    }
    // The value already in the older file must survive both runs.
    EXPECT_NE(readText(olderSettings).find("DriveRoot=/somewhere\n"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::platform
