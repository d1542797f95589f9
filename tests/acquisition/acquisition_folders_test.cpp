// Where the Acquisition page saves and browses: the initial image folder and the folder picker's start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>

#include "acquisition_page.h"
#include "control_ids.h"
#include "discarding_doubles.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "temp_drives.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class AcquisitionFoldersTest : public ::testing::Test {
protected:
    AcquisitionFoldersTest() {
        state_.registerSet = kFactoryRegisterWords;
        page_.initialisePage();
    }

    TempDrives drives_;
    const std::filesystem::path driveC_ = drives_.driveC();
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    NoLog log_;
    NoDisplay display_;
    ConsoleContext context_{state_, link_, messages_, drives_.paths(), log_, "secret"};
    acquisition::FrameBuffers picture_;
    CAcquisition page_{context_, display_, picture_};
};

TEST_F(AcquisitionFoldersTest, TheImageFolderStartsAsFourCharactersThatResolveToDriveC) {
    const std::string& folder = page_.commands().imageFolder();
    EXPECT_EQ(folder, std::string("C:") + '\\' + '\\');
    // The label keeps its own text until a Browse.
    EXPECT_EQ(page_.controls().text(id(AcquisitionId::ImageFolder)), "C:\\");
    // Folder and file name are joined as they are, and the result is a file at the root of drive C.
    const std::string fileName = page_.controls().text(id(AcquisitionId::FileName));
    EXPECT_EQ(drives_.host(folder + fileName), driveC_ / "newimage.raw");
}

TEST_F(AcquisitionFoldersTest, BrowseOpensThePickerAtTheRootOfDriveC) {
    std::filesystem::create_directories(driveC_ / "Images");
    messages_.queuePickFolderAnswer((driveC_ / "Images").string());
    page_.controlAs<QAbstractButton>(AcquisitionId::Browse)->click();
    ASSERT_EQ(messages_.pickFolderStarts().size(), 1u);
    EXPECT_EQ(std::filesystem::path(messages_.pickFolderStarts().front()), driveC_);
    EXPECT_NE(std::filesystem::path(messages_.pickFolderStarts().front()), std::filesystem::current_path());
}

// The picker answers with host paths; the operator sees, and the console keeps, the drive form, which names the
// same folder when the file is saved. A folder outside every drive keeps its host path.
TEST_F(AcquisitionFoldersTest, BrowseShowsTheChosenFolderInDriveForm) {
    namespace fs = std::filesystem;
    fs::create_directories(driveC_ / "Patients" / "Ward 3");
    fs::create_directories(drives_.paths().driveRoot('D') / "Images");
    const fs::path outside = drives_.root() / "outside";  // beside the drives, no drive letter
    fs::create_directories(outside);
    struct Case {
        fs::path picked;
        std::string folder;
    };
    const Case cases[] = {
        {driveC_ / "Patients", "C:\\Patients\\"},
        {driveC_ / "Patients" / "Ward 3" / "", "C:\\Patients\\Ward 3\\"},
        {driveC_, "C:\\"},
        {drives_.paths().driveRoot('D') / "Images", "D:\\Images\\"},
        {outside, outside.string() + "/"},
    };
    for (const Case& c : cases) {
        messages_.queuePickFolderAnswer(c.picked.string());
        page_.controlAs<QAbstractButton>(AcquisitionId::Browse)->click();
        EXPECT_EQ(page_.commands().imageFolder(), c.folder) << c.picked;
        EXPECT_EQ(page_.controls().text(id(AcquisitionId::ImageFolder)), c.folder) << c.picked;
        EXPECT_EQ(fs::weakly_canonical(drives_.host(c.folder + "shot.raw")),
                  fs::weakly_canonical(c.picked / "shot.raw"))
            << c.folder;
    }
}

}  // namespace
}  // namespace ostrel::test
