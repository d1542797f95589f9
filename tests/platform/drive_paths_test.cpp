#include "drive_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

struct MappingCase {
    const char* logical;
    const char* expected;  // relative to the temp folder unless it starts with '/'
};

class DrivePathsTest : public ::testing::TestWithParam<MappingCase> {
protected:
    void SetUp() override {
        fs::create_directories(temp_.path() / "C" / "dr_data" / "Calibration_data");
        fs::create_directories(temp_.path() / "D");
        test::writeText(temp_.path() / "C" / "dr_data" / "Calibration_data" / "Bright_List.txt", "");
    }
    TempFolder temp_;
};

TEST_P(DrivePathsTest, MapsLogicalPathOntoHost) {
    const MappingCase& c = GetParam();
    const DrivePaths paths(temp_.path() / "C");
    const fs::path expected = c.expected[0] == '/' ? fs::path(c.expected) : temp_.path() / c.expected;
    EXPECT_EQ(paths.toHost(c.logical), expected) << c.logical;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrivePathsTest,
    ::testing::Values(
        // Existing names keep their spelling whatever case the path uses.
        MappingCase{"C:\\DR_DATA\\x", "C/dr_data/x"}, MappingCase{"c:\\dr_data", "C/dr_data"},
        MappingCase{"C:\\DR_DATA\\CALIBRATION_DATA\\BRIGHT_List.txt", "C/dr_data/Calibration_data/Bright_List.txt"},
        // New names are kept as written, also below a missing folder.
        MappingCase{"C:\\New\\Sub\\File.TXT", "C/New/Sub/File.TXT"}, MappingCase{"D:\\Images", "D/Images"},
        MappingCase{"e:\\x", "E/x"}, MappingCase{"\\Ostrel.ini", "C/Ostrel.ini"},
        MappingCase{"Ostrel.ini", "C/Ostrel.ini"}, MappingCase{"dr_data\\a", "C/dr_data/a"}, MappingCase{"", "C"},
        MappingCase{"C:", "C"}, MappingCase{"C:x\\y", "C/x/y"}, MappingCase{"/opt/x\\Ostrel.ini", "/opt/x/Ostrel.ini"},
        MappingCase{"/", "/"}, MappingCase{"//opt///x//", "/opt/x"},
        // ".." stops at the drive root; it never reaches a sibling drive.
        MappingCase{"C:\\..\\D\\x", "C/D/x"}, MappingCase{"..\\..\\x", "C/x"},
        MappingCase{"C:\\DR_DATA\\..\\..\\..", "C"}, MappingCase{"C:\\a\\.\\b\\..\\c", "C/a/c"},
        MappingCase{"/opt/../../etc", "/etc"},
        // Repeated separators, as a trailing backslash in a folder name gives.
        MappingCase{"C:\\\\DR_DATA\\\\\\x\\", "C/dr_data/x"}, MappingCase{"C:/dr_data//x", "C/dr_data/x"}));

TEST(DrivePathsRoots, LettersMapToSiblingFoldersOfDriveC) {
    const DrivePaths paths("/srv/drives/C/");
    EXPECT_EQ(paths.driveRoot('C'), fs::path("/srv/drives/C"));
    EXPECT_EQ(paths.driveRoot('c'), fs::path("/srv/drives/C"));
    EXPECT_EQ(paths.driveRoot('d'), fs::path("/srv/drives/D"));
    EXPECT_EQ(paths.driveRoot('Z'), fs::path("/srv/drives/Z"));
}

// The form an operator knows for a host path the file dialog gives, and back again.
TEST(DrivePathsDriveForm, HostPathsOnADriveTakeTheirLetter) {
    TempFolder temp;
    const std::string drives = (temp.path() / "drives").string();
    for (const char* folder : {"C", "D", "Cx", "d", "pic"}) {
        fs::create_directories(fs::path(drives) / folder);
    }
    const DrivePaths paths(drives + "/C/");
    const std::pair<std::string, std::string> cases[] = {
        {drives + "/C/Patients/x.ini", "C:\\Patients\\x.ini"},
        {drives + "/C", "C:\\"},
        {drives + "/C/", "C:\\"},
        {drives + "/C/a/../b.bmp", "C:\\b.bmp"},
        {drives + "/D/pic/shot.bmp", "D:\\pic\\shot.bmp"},
        {drives + "/D", "D:\\"},
        {drives + "/Cx/a", drives + "/Cx/a"},
        {drives + "/d/a", drives + "/d/a"},  // drive folders are upper case
        {drives + "/pic/a", drives + "/pic/a"},
        {"/tmp/shot.bmp", "/tmp/shot.bmp"},
        {"C:\\already\\there.ini", "C:\\already\\there.ini"},
    };
    for (const auto& [host, form] : cases) {
        EXPECT_EQ(paths.driveForm(host), form) << host;
        if (host[0] == '/' && form[0] != '/') {
            EXPECT_EQ((paths.toHost(form) / "").lexically_normal(), (fs::path(host) / "").lexically_normal()) << host;
        }
    }
}

TEST(DrivePathsCase, ExactSpellingWinsOverOtherCase) {
    TempFolder temp;
    fs::create_directories(temp.path() / "C" / "Data");
    fs::create_directories(temp.path() / "C" / "data");
    fs::create_directories(temp.path() / "C" / "DATA");
    const DrivePaths paths(temp.path() / "C");
    EXPECT_EQ(paths.toHost("C:\\data"), temp.path() / "C" / "data");
    EXPECT_EQ(paths.toHost("C:\\DATA"), temp.path() / "C" / "DATA");
    // No exact match among several spellings: a stable choice, not directory order.
    EXPECT_EQ(paths.toHost("C:\\dATA"), temp.path() / "C" / "DATA");
}

// Host paths back to the drive form an operator knows (a folder picker answers with host paths).
TEST(DrivePathsLogical, HostPathsInsideADriveGetTheirDriveForm) {
    TempFolder temp;
    const fs::path drives = temp.path() / "drives";
    fs::create_directories(drives / "C" / "Patients" / "Ward 3");
    fs::create_directories(drives / "D" / "Images");
    fs::create_directories(drives / "Cx");
    fs::create_directories(temp.path() / "elsewhere");
    fs::create_directory_symlink(drives / "C" / "Patients", temp.path() / "link-to-patients");
    const DrivePaths paths(drives / "C");
    struct Case {
        fs::path host;
        std::optional<std::string> logical;
    };
    const Case cases[] = {
        {drives / "C" / "Patients", "C:\\Patients"},
        {drives / "C" / "Patients" / "Ward 3" / "", "C:\\Patients\\Ward 3"},
        {drives / "C", "C:\\"},
        {drives / "C" / "Patients" / ".." / "Patients", "C:\\Patients"},
        {drives / "D" / "Images", "D:\\Images"},
        {drives / "D", "D:\\"},
        // A link that leads into drive C.
        {temp.path() / "link-to-patients" / "Ward 3", "C:\\Patients\\Ward 3"},
        // Outside every drive: used as it is.
        {temp.path() / "elsewhere", std::nullopt},
        {drives / "Cx", std::nullopt},  // a sibling that is no drive letter
        {drives / "E", std::nullopt},   // a letter with no folder
        {drives, std::nullopt},
        {"relative/path", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths.toLogical(c.host), c.logical) << c.host;
        if (c.logical) {
            EXPECT_EQ(fs::weakly_canonical(paths.toHost(*c.logical)), fs::weakly_canonical(c.host)) << *c.logical;
        }
    }
}

}  // namespace
}  // namespace ostrel::platform
