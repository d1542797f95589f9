// What must hold before the panel is armed for an acquisition: a file the image can be saved as, and every
// calibration file the correction chain will open, whole where a checked correction uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arming_checks.h"
#include "calibration_set.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_drives.h"
#include "text_files.h"

namespace ostrel::calibration {
namespace {

namespace fs = std::filesystem;
using test::writeText;
using test::writeZeroFile;

// The drives as a case leaves them, and what an acquisition would use.
struct Drive {
    // References, not copies: a case changes the very drives and plan that the test checks
    // afterwards.
    const test::TempDrives& drives;
    AcquisitionPlan& plan;
    // The calibration folder as a path on this machine, for cases that change files directly.
    fs::path folder() const { return test::calibrationFolderOf(drives.paths()); }
};

struct Case {
    const char* name;
    // Runs on a complete calibration set and a plan with every correction on, so a case states
    // only how it departs from that.
    std::function<void(Drive&)> change;
    // One expected piece per problem, in order; none when the acquisition may be armed.
    std::vector<std::string> problems;
};

// Presence and size follow different rules. The dark frame and the bright frames are opened in any
// case, so a missing one is a problem even with a pattern image. Their size matters only where a
// checked correction uses them. The bad pixel map is needed only with its correction checked and
// no pattern. Each expected text is the start of a problem, long enough to tell it from the
// others.
std::vector<Case> cases() {
    const std::string cal = "C:\\DR_DATA\\Calibration_data\\";
    return {
        {"AllPresent", [](Drive&) {}, {}},
        {"BlankName", [](Drive& s) { s.plan.fileName = ""; }, {"No file name is given for the image"}},
        {"NameOfBlanks", [](Drive& s) { s.plan.fileName = "  "; }, {"No file name is given for the image"}},
        {"MissingFolder",
         [](Drive& s) { s.plan.imageFolder = "C:\\Patients\\"; },
         {"The image folder C:\\Patients\\ does not exist: choose one with Browse"}},
        {"ReadOnlyFolder",
         [](Drive& s) {
             // The folder has to exist first, so that the case reaches the write check and not the
             // message about a missing folder.
             fs::create_directories(s.drives.host("C:\\Locked"));
             fs::permissions(s.drives.host("C:\\Locked"), fs::perms(0555));
             s.plan.imageFolder = "C:\\Locked\\";
         },
         {"The image folder C:\\Locked\\ cannot be written"}},
        {"ReadOnlyImageFile",
         [](Drive& s) {
             // The folder can be written here; it is the existing file of the planned name that
             // cannot be replaced.
             writeText(s.drives.host("C:\\newimage.raw"), "old");
             fs::permissions(s.drives.host("C:\\newimage.raw"), fs::perms(0444));
         },
         {"C:\\newimage.raw is read-only"}},
        {"DarkMissing",
         [](Drive& s) { fs::remove(s.folder() / "DARK.raw"); },
         {cal + "DARK.raw is missing: take a dark frame on the Calibration page (Get Dark)."}},
        {"DarkMissingWithPattern",  // the chain opens it all the same
         [](Drive& s) {
             fs::remove(s.folder() / "DARK.raw");
             // The pattern flag does not excuse a missing dark frame, only a short one, as
             // ShortDarkWithPattern shows.
             s.plan.pattern = true;
         },
         {cal + "DARK.raw is missing"}},
        {"ShortDarkWithOffset",
         [](Drive& s) { writeZeroFile(s.folder() / "DARK.raw", 100); },
         {cal + "DARK.raw is not one whole frame (100 bytes, not 18,874,368 bytes)"}},
        {"ShortDarkWithoutOffset",
         [](Drive& s) {
             // A whole frame is 3072 * 3072 pixels of 2 bytes, 18,874,368 bytes. These 100 bytes
             // pass because the frame is not used for a correction once the offset is off.
             writeZeroFile(s.folder() / "DARK.raw", 100);
             s.plan.offsetCorrection = false;
         },
         {}},
        {"ShortDarkWithPattern",
         [](Drive& s) {
             writeZeroFile(s.folder() / "DARK.raw", 100);
             // Offset correction stays checked in the plan; the pattern alone takes the frame out
             // of use, so its size is not judged.
             s.plan.pattern = true;
         },
         {}},
        {"BrightListEmpty",
         [](Drive& s) { writeText(s.folder() / "Bright_List.txt", "\n"); },
         {"No bright frame is listed in " + cal + "Bright_List.txt: take bright frames"}},
        {"ListedBrightMissing",
         [](Drive& s) { writeText(s.folder() / "Bright_List.txt", "BRIGHT_03000.raw\nBRIGHT_08000.raw\n"); },
         {cal + "BRIGHT_03000.raw, listed in " + cal + "Bright_List.txt, is missing"}},
        {"ListedBrightNamedInOtherCase",  // the chain opens the level's own name, matched without regard to case
         [](Drive& s) { writeText(s.folder() / "Bright_List.txt", "BRIGHT_08000.RAW\n"); },
         {}},
        {"ShortBrightWithGain",
         [](Drive& s) { writeZeroFile(s.folder() / "BRIGHT_08000.raw", 5); },
         {cal + "BRIGHT_08000.raw, listed in " + cal + "Bright_List.txt, is not one whole frame (5 bytes"}},
        {"ShortBrightWithoutGain",
         [](Drive& s) {
             writeZeroFile(s.folder() / "BRIGHT_08000.raw", 5);
             // The listed file must still exist, but with gain correction off its 5 bytes are no
             // obstacle.
             s.plan.gainCorrection = false;
         },
         {}},
        {"ListUnreadableAndFallbackMissing",
         [](Drive& s) { fs::remove(s.folder() / "Bright_List.txt"); },
         {cal + "Bright_List.txt cannot be opened, and " + cal + "BRIGHT_00001.raw, used in its place, is missing"}},
        {"ListUnreadableButFallbackPresent",
         [](Drive& s) {
             // Without a list the chain takes BRIGHT_00001.raw in its place. Gain correction is
             // still on, so the file written next has to count as a whole frame.
             fs::remove(s.folder() / "Bright_List.txt");
             writeZeroFile(s.folder() / "BRIGHT_00001.raw");
         },
         {}},
        {"BpmMissingWithBpm",
         [](Drive& s) { fs::remove(s.folder() / "BPM.raw"); },
         {cal + "BPM.raw is missing: make it with BPM Generate on the Calibration page, or clear BPM Correction."}},
        {"BpmShortWithBpm",
         [](Drive& s) { writeZeroFile(s.folder() / "BPM.raw", 2); },
         {cal + "BPM.raw is not one whole frame (2 bytes"}},
        {"BpmMissingWithoutBpm",
         [](Drive& s) {
             fs::remove(s.folder() / "BPM.raw");
             // Unlike the dark frame, a missing map is no problem once its correction is off.
             s.plan.badPixelCorrection = false;
         },
         {}},
        {"BpmMissingWithPattern",
         [](Drive& s) {
             fs::remove(s.folder() / "BPM.raw");
             // The correction stays checked, and yet the map is not asked for: the pattern goes
             // first.
             s.plan.pattern = true;
         },
         {}},
        {"NoSourceFile",  // the chain then looks at the root of drive C
         [](Drive& s) { fs::remove(s.drives.host("C:\\DR_DATA\\calibrationsource.txt")); },
         {"C:\\DARK.raw is missing", "C:\\Bright_List.txt cannot be opened, and C:\\BRIGHT_00001.raw",
          "C:\\BPM.raw is missing", "C:\\DR_DATA\\calibrationsource.txt cannot be read"}},
    };
}

TEST(ArmingChecks, EachProblemIsNamedWithWhatToDo) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Fresh drives for each case, since the changes remove files and permissions that the next
        // case relies on.
        test::TempDrives drives;
        test::writeCalibrationSet(drives.paths());
        // The image folder ends in two backslashes, while the problems are expected with one:
        // paths are tidied before the operator sees them.
        AcquisitionPlan plan{.imageFolder = "C:\\\\",
                             .fileName = "newimage.raw",
                             .pattern = false,
                             .gainCorrection = true,
                             .offsetCorrection = true,
                             .badPixelCorrection = true};
        Drive setup{drives, plan};
        c.change(setup);

        test::RecordingMessageService messages;
        test::RecordingLog log;
        // Image file problems come before calibration problems, and the expected lists are in that
        // order.
        std::vector<std::string> found = imageFileProblems(drives.paths(), plan);
        for (std::string& p : calibrationProblems({drives.paths(), messages, log}, plan)) {
            found.push_back(std::move(p));
        }
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        // The first problem found is printed as a hint.
        ASSERT_EQ(found.size(), c.problems.size()) << (found.empty() ? std::string() : found.front());
        for (std::size_t i = 0; i < found.size(); ++i) {
            // rfind with position 0 can match only at the start, so this asks whether the problem
            // begins with the expected piece.
            EXPECT_EQ(found[i].rfind(c.problems[i], 0), 0u) << found[i];
        }
        // Checking tells nothing by itself; the command that asked does.
        EXPECT_TRUE(messages.boxes().empty());
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(ArmingChecks, TheRefusalNamesEveryProblemInOneBox) {
    // An empty text means that nothing stands in the way of arming.
    EXPECT_EQ(acquisitionRefusalText({}), "");
    EXPECT_EQ(acquisitionRefusalText({"A is missing.", "B is short."}),
              "The panel was not armed, so no exposure is taken.\n\nA is missing.\n\nB is short.");
    // What the operator reads: a doubled backslash becomes one, a path without a drive is shown on
    // drive C, and a path with forward slashes stays as it is.
    EXPECT_EQ(operatorPath("C:\\\\newimage.raw"), "C:\\newimage.raw");
    EXPECT_EQ(operatorPath("\\DARK.raw"), "C:\\DARK.raw");
    EXPECT_EQ(operatorPath("/srv/images/a.raw"), "/srv/images/a.raw");
}

}  // namespace
}  // namespace ostrel::calibration
