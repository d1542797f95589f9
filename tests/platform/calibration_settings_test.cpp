// The [Calibration] section: values as operators write them, the section a new settings file gets, and the
// frames per capture saved back when the operator changes them.
#include "calibration_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console_settings.h"
#include "profile.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// Each row gives raw texts and the whole list of problems expected, so an extra or reworded
// message fails as well.
TEST(CalibrationSettingsTest, ParsesTheTable) {
    // Both endings start with the closing quote, so a row only puts the key and the offending
    // value in front of them.
    const std::string badFrames = "\" is not a whole number from 1 to 256; 1 is used";
    const std::string badGain = "\" is not nearest or linear; nearest is used";
    struct Case {
        const char* name;
        CalibrationSettingTexts texts;
        int frames;
        bool linear;
        std::vector<std::string> problems;
    };
    // Limits are checked from both sides: 256 passes, 0 and 257 do not. An empty text counts as
    // not set and gives the default without a problem, and a bad frame count or interpolation
    // leaves the other value as parsed.
    const Case cases[] = {
        {"nothing set is one frame, nearest", {}, 1, false, {}},
        {"sixteen, linear in any case, blanks", {" 16 ", "\tLinear "}, 16, true, {}},
        {"the limits", {"256", "nearest"}, 256, false, {}},
        {"zero", {"0", ""}, 1, false, {"console.ini [Calibration] FramesPerCapture: \"0" + badFrames}},
        {"too many", {"257", ""}, 1, false, {"console.ini [Calibration] FramesPerCapture: \"257" + badFrames}},
        {"negative", {"-4", ""}, 1, false, {"console.ini [Calibration] FramesPerCapture: \"-4" + badFrames}},
        {"trailing text", {"4x", ""}, 1, false, {"console.ini [Calibration] FramesPerCapture: \"4x" + badFrames}},
        {"huge",
         {"99999999999", ""},
         1,
         false,
         {"console.ini [Calibration] FramesPerCapture: \"99999999999" + badFrames}},
        {"unknown interpolation",
         {"4", "cubic"},
         4,
         false,
         {"console.ini [Calibration] GainInterpolation: \"cubic" + badGain}},
    };
    for (const Case& c : cases) {
        const CalibrationSettings s = parseCalibrationSettings(c.texts);
        EXPECT_EQ(s.framesPerCapture, c.frames) << c.name;
        EXPECT_EQ(s.linearGain, c.linear) << c.name;
        EXPECT_EQ(s.problems, c.problems) << c.name;
    }
}

// Loading a path that does not exist writes the file. The fallback "?" tells a default really
// written there from a key that is missing.
TEST(CalibrationSettingsTest, ANewFileStatesTheDefaultsAndAnExistingOneIsRead) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "console.ini";
    const ConsoleSettings created = loadConsoleSettings(file);
    ASSERT_TRUE(created.ok()) << created.error;
    EXPECT_EQ(created.calibration.framesPerCapture, 1);
    EXPECT_FALSE(created.calibration.linearGain);
    EXPECT_EQ(profileString(file, "Calibration", "FramesPerCapture", "?"), "1");
    EXPECT_EQ(profileString(file, "Calibration", "GainInterpolation", "?"), "nearest");

    // The section and one key are in lower case here, to show that names are matched without
    // regard to case.
    test::writeText(file,
                    "[Console]\nDriveRoot=drives/C\n[calibration]\nframespercapture=8\nGainInterpolation=linear\n");
    const ConsoleSettings read = loadConsoleSettings(file);
    EXPECT_EQ(read.calibration.framesPerCapture, 8);
    EXPECT_TRUE(read.calibration.linearGain);
}

// Saving rewrites a file that also holds passwords, so the other values and the owner-only mode
// must survive it.
TEST(CalibrationSettingsTest, SavingKeepsEveryOtherValueAndThePrivateMode) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "console.ini";
    ASSERT_TRUE(loadConsoleSettings(file).ok());
    const std::string before = test::readText(file);

    // An empty string means success; otherwise the returned text is the error.
    EXPECT_EQ(saveFramesPerCapture(file, 16), "");
    EXPECT_EQ(readCalibrationSettings(file).framesPerCapture, 16);
    EXPECT_EQ(profileString(file, "Console", "LinkPassword", ""), "9974");
    struct stat info {};
    // The mode is read after the save, since writing a file anew could leave it with wider
    // permissions than before.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Out of range: refused, the file as it was.
    const std::string saved = test::readText(file);
    // Both values lie one step outside the range of 1 to kMaxFramesPerCapture. The text read just
    // above must come back unchanged after them.
    EXPECT_NE(saveFramesPerCapture(file, 0), "");
    EXPECT_NE(saveFramesPerCapture(file, kMaxFramesPerCapture + 1), "");
    EXPECT_EQ(test::readText(file), saved);
    // Guards the comparison above: the earlier save of 16 did change the file, so an unchanged
    // text is not simply one that is never written.
    EXPECT_NE(saved, before);

    // A path that cannot be written (a folder) is told, not passed over.
    EXPECT_NE(saveFramesPerCapture(temp.path(), 4), "");
}

}  // namespace
}  // namespace ostrel::platform
