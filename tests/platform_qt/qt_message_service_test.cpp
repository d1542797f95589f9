/*
 * Runs real Qt message boxes and file dialogs without a user. A handler is registered with
 * whenShown before the service call, because that call returns only once its dialog is closed; the
 * handler checks the open dialog, then clicks, accepts or rejects it, and the test goes on to
 * check the result. The last test is separate and checks the conversion to local time under two
 * time zones.
 */
#include "qt_message_service.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include "qt_test_application.h"

#include <time.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "local_clock.h"
#include "temp_folder.h"
#include "when_shown.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

using QtEnvironment = ostrel::test::QtApplicationEnvironment;
// GoogleTest takes ownership of the environment, so it is not deleted here. The variable exists
// only to make the registration run during static initialisation, before the tests start.
[[maybe_unused]] auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using ostrel::test::whenShown;

TEST(QtMessageService, CaptionIsTheTitleOrTheExecutableName) {
    QtMessageService service;
    // The expected name is that of the test program itself, so renaming its build target breaks
    // this test.
    EXPECT_EQ(service.executableName(), "test_platform_qt_message_service");
    EXPECT_EQ(service.captionFor(CaptionSource::ApplicationTitle), "test_platform_qt_message_service");
    service.setApplicationTitle("Ostrel Master");
    EXPECT_EQ(service.applicationTitle(), "Ostrel Master");
    EXPECT_EQ(service.captionFor(CaptionSource::ApplicationTitle), "Ostrel Master");
    EXPECT_EQ(service.captionFor(CaptionSource::ExecutableName), "test_platform_qt_message_service");
    // An empty title counts as none set, so the caption goes back to the executable name.
    service.setApplicationTitle("");
    EXPECT_EQ(service.captionFor(CaptionSource::ApplicationTitle), "test_platform_qt_message_service");
}

struct BoxCase {
    MessageIcon icon;
    CaptionSource caption;
    QMessageBox::Icon expectedIcon;
    const char* expectedCaption;
};

TEST(QtMessageService, MessageBoxIsModalWithOkOnlyAndTheRightIconAndCaption) {
    // Default and None are different: Default shows the warning icon, None shows no icon at all.
    // The Error row also asks for the executable name, which must win although a title is set.
    const BoxCase cases[] = {
        {MessageIcon::Default, CaptionSource::ApplicationTitle, QMessageBox::Warning, "Ostrel Master"},
        {MessageIcon::None, CaptionSource::ApplicationTitle, QMessageBox::NoIcon, "Ostrel Master"},
        {MessageIcon::Error, CaptionSource::ExecutableName, QMessageBox::Critical, "test_platform_qt_message_service"},
        {MessageIcon::Information, CaptionSource::ApplicationTitle, QMessageBox::Information, "Ostrel Master"},
        {MessageIcon::Question, CaptionSource::ApplicationTitle, QMessageBox::Question, "Ostrel Master"},
    };
    QWidget owner;
    QtMessageService service(&owner);
    service.setApplicationTitle("Ostrel Master");
    for (const BoxCase& c : cases) {
        // Without this flag a box that never appeared would skip the checks in the handler, and
        // the test would still pass.
        bool seen = false;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            seen = true;
            EXPECT_EQ(box->icon(), c.expectedIcon);
            EXPECT_EQ(box->windowTitle().toStdString(), c.expectedCaption);
            // The tags have to arrive as typed. Together with the plain text format below, this
            // keeps Qt from showing the name in bold.
            EXPECT_EQ(box->text(), "<b>GateMode</b>\nline 2");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box->parentWidget(), &owner);
            EXPECT_TRUE(box->isModal());
            // Closes the box. Without the click the messageBox call below would not return.
            box->button(QMessageBox::Ok)->click();
        });
        service.messageBox({"<b>GateMode</b>\nline 2", c.caption, c.icon});
        EXPECT_TRUE(seen);
    }
}

// The service has both an owner and a title here, so the checks show that the message's own
// caption and its withoutOwner flag take precedence over them.
TEST(QtMessageService, BoxWithItsOwnCaptionCanStandWithoutOwner) {
    QWidget owner;
    QtMessageService service(&owner);
    service.setApplicationTitle("Ostrel Master");
    bool seen = false;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Ostrel Master - Login Error");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->parentWidget(), nullptr);
        box->button(QMessageBox::Ok)->click();
    });
    service.messageBox({.text = "\nCheck\n",
                        .icon = MessageIcon::None,
                        .ownCaption = "Ostrel Master - Login Error",
                        .withoutOwner = true});
    EXPECT_TRUE(seen);
}

TEST(QtMessageService, SaveFileOffersTheProposalAndAddsTheDefaultSuffix) {
    test::TempFolder temp;
    QtMessageService service;
    const SaveFileRequest request{(temp.path() / "20110201_140509.ini").string(), "ini", "Save Files(*.ini)", "*.ini"};
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "ini");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Save Files(*.ini)"});
        // The option is a negative one: false means Qt asks before an existing file is replaced.
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), request.proposedPath);
        // A name without a suffix is chosen on purpose, so that the result "profile.ini" can only
        // come from the default suffix.
        dialog->selectFile(QString::fromStdString((temp.path() / "profile").string()));
        // Called by name because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(service.saveFile(request), (temp.path() / "profile.ini").string());

    // A cancelled dialog gives no value rather than an empty path, so callers can tell the two
    // apart.
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(service.saveFile(request), std::nullopt);
}

TEST(QtMessageService, PickFolderReturnsTheChosenFolderOrNothing) {
    test::TempFolder temp;
    fs::create_directory(temp.path() / "images");
    QtMessageService service;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Folder Path..");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // The dialog has to open in the folder passed as the second argument.
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), temp.path().string());
        // Selecting an entry races the dialog's folder listing; opening the
        // folder itself and accepting is deterministic.
        dialog->setDirectory(QString::fromStdString((temp.path() / "images").string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(service.pickFolder("Folder Path..", temp.path().string()), (temp.path() / "images").string());

    // The second run repeats the call with the same arguments and differs only in being cancelled.
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(service.pickFolder("Folder Path..", temp.path().string()), std::nullopt);
}

TEST(LocalClock, ConvertsToLocalCalendarTime) {
    const char* savedTz = std::getenv("TZ");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
    // the variable.
    const std::string saved = savedTz ? savedTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(localDateTimeOf(1296723907), (LocalDateTime{2011, 2, 3, 9, 5, 7}));
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // In POSIX notation the sign is reversed: JST-9 lies nine hours ahead of UTC, so hour 9
    // becomes 18 on the same day.
    EXPECT_EQ(localDateTimeOf(1296723907), (LocalDateTime{2011, 2, 3, 18, 5, 7}));
    // An unset variable is not the same as an empty one, so it is removed again instead of being
    // set to "". The checks above use EXPECT, which carries on after a failure, so the zone is
    // restored even then.
    if (savedTz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    // The current time differs on each run, so only its presence can be checked.
    EXPECT_TRUE(currentLocalTime().has_value());
}

}  // namespace
}  // namespace ostrel::platform
