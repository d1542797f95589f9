// The login dialog on real widgets: the login cases, Enter and Escape, the
// mode buttons, the values kept between openings and Cancel.
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "control_ids.h"
#include "dialog_fixture.h"
#include "login_dialog.h"

namespace ostrel::test {
namespace {

// One dialog object lasts for a whole test and is shown and closed repeatedly, which is how the
// tests see what it keeps between openings. It is opened with show(), so the test goes on at once
// and drives the widgets itself. Results are read from the recorded message boxes and from the two
// template pages of the base.
class LoginDialogTest : public DialogFixture {
protected:
    LoginDialogTest() : login_(ctx_, testAdminHash()) {}

    // A failed ASSERT in a helper leaves only the helper, so the calling test still goes on after
    // it.
    void open() {
        login_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login_));
    }
    QLineEdit* edit(LoginId control) { return login_.form().controlAs<QLineEdit>(control); }
    QAbstractButton* button(LoginId control) { return login_.form().controlAs<QAbstractButton>(control); }
    // The edit is cleared first because the dialog can open with the texts of the last login, and
    // typed keys would be added to those.
    void type(LoginId control, const QString& text) {
        edit(control)->clear();
        QTest::keyClicks(edit(control), text);
    }
    // The key event is sent directly to the given widget. Focus is moved there first, so that a
    // dialog that looks at the focused widget sees the same one.
    void pressEnter(QWidget* focus) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    // Whether the Setting page's CPVCAP edit and the Acquisition page's
    // Normalization list are shown: the first and one of the last of the
    // administrator controls.
    bool administratorControlsShown() {
        const bool setting = ctx_.settingControls().isVisible(id(SettingId::CpvCap));
        const bool acquisition = ctx_.acquisitionControls().isVisible(id(AcquisitionId::Normalization));
        // A login changes both pages or neither. A difference is reported here, and the result is
        // then false, so a half-done change does not count as shown.
        EXPECT_EQ(setting, acquisition);
        return setting && acquisition;
    }
    // Brings the fixture to a known state for other tests: dialog closed, controls shown, and the
    // administrator's mode and texts as the last login. The mode is clicked explicitly, so the
    // helper does not depend on the mode the dialog opens in.
    void loginAsAdministrator() {
        open();
        button(LoginId::AdministratorMode)->click();
        type(LoginId::Id, "admin");
        type(LoginId::Password, kTestAdminPassword);
        pressEnter(edit(LoginId::Password));
        ASSERT_FALSE(login_.isVisible());
        ASSERT_TRUE(administratorControlsShown());
    }

    // As a member of the derived class it is destroyed before the context and the message service
    // it works with.
    CLOGIN login_;
};

struct LoginCase {
    const char* name;
    const char* id;
    const char* password;
    LoginId focus;  // where Enter is pressed
    bool admitted;
};

TEST_F(LoginDialogTest, AdministratorLoginCases) {
    // testAdminHash turns a failed hashing into an empty string. Stopping here keeps that from
    // showing up as a puzzling failure of the cases that should be admitted.
    ASSERT_FALSE(testAdminHash().empty());
    // The refused cases are near misses, which show that both texts are compared exactly, with no
    // trimming and no folding of case. "Sesame-4", for example, lacks only the last character of
    // "Sesame-42".
    const LoginCase cases[] = {
        {"right ID and password", "admin", kTestAdminPassword, LoginId::Password, true},
        {"Enter on the Cancel button still logs in", "admin", kTestAdminPassword, LoginId::Cancel, true},
        {"Enter on a mode button", "admin", kTestAdminPassword, LoginId::AdministratorMode, true},
        {"ID in another case", "Admin", kTestAdminPassword, LoginId::Password, false},
        {"blank after the ID", "admin ", kTestAdminPassword, LoginId::Id, false},
        {"blank before the ID", " admin", kTestAdminPassword, LoginId::Id, false},
        {"password in another case", "admin", "sesame-42", LoginId::Password, false},
        {"password with a blank after it", "admin", "Sesame-42 ", LoginId::Password, false},
        {"password cut short", "admin", "Sesame-4", LoginId::Password, false},
        {"empty password", "admin", "", LoginId::Password, false},
        {"user mode texts in administrator mode", "User", "administrator", LoginId::Password, false},
    };
    // All cases run on the same dialog. The mode is not clicked, because the dialog first opens in
    // administrator mode and no case switches it.
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clearRecords();
        // The admitted cases come first and leave the controls shown. Hiding them by hand gives
        // every case the same start; otherwise the refused ones would still find them visible.
        ctx_.settingControls().setVisible(id(SettingId::CpvCap), false);
        ctx_.acquisitionControls().setVisible(id(AcquisitionId::Normalization), false);
        open();
        type(LoginId::Id, c.id);
        type(LoginId::Password, c.password);
        QWidget* focus = login_.form().control(c.focus);
        pressEnter(focus);

        EXPECT_EQ(login_.isVisible(), !c.admitted);
        EXPECT_EQ(administratorControlsShown(), c.admitted);
        if (c.admitted) {
            EXPECT_TRUE(messages_.boxes().empty());
            EXPECT_EQ(login_.result(), QDialog::Accepted);
            // An admitted login has closed the dialog by itself, so the checks on the box and the
            // cleanup below are only for refused ones.
            continue;
        }
        // Exactly one box for one press of Enter, and the typed texts stay.
        const auto boxes = messages_.boxes();
        // This has to be an ASSERT: the lines below read boxes[0], which does not exist when no
        // box was shown.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Ostrel Master - Login Error");
        EXPECT_EQ(boxes[0].text, "\nCheck your ID / PW, please!\n");
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::None);
        EXPECT_TRUE(boxes[0].withoutOwner);
        EXPECT_EQ(edit(LoginId::Id)->text(), c.id);
        EXPECT_EQ(edit(LoginId::Password)->text(), c.password);
        // A refused login leaves the dialog open, so it is hidden by hand to let the next case
        // start with a fresh opening.
        login_.hide();
    }
}

TEST_F(LoginDialogTest, AClickOnLoginIsOneAttemptAndAHeldEnterKeyNoMore) {
    open();
    type(LoginId::Id, "admin");
    type(LoginId::Password, "wrong");
    QTest::mouseClick(button(LoginId::Login), Qt::LeftButton);
    EXPECT_EQ(messages_.boxes().size(), 1u);

    // The repeats of a held key are no new presses.
    edit(LoginId::Password)->setFocus();
    // The last argument marks the event as an auto-repeat. sendEvent delivers it before it
    // returns, so the count can be read right away: it is still 1, the box from the mouse click.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(edit(LoginId::Password), &repeat);
    EXPECT_EQ(messages_.boxes().size(), 1u);
    EXPECT_TRUE(login_.isVisible());
}

TEST_F(LoginDialogTest, UserModeShowsFixedTextsAndItsLoginHidesTheControls) {
    // Starting with the controls shown makes the hiding below a real change.
    loginAsAdministrator();
    messages_.clearRecords();
    open();
    // The dialog has opened with the administrator's texts, so this click has to replace them as
    // well as disable the edits.
    button(LoginId::UserMode)->click();
    EXPECT_EQ(edit(LoginId::Id)->text(), "User");
    EXPECT_EQ(edit(LoginId::Password)->text(), "administrator");
    EXPECT_FALSE(edit(LoginId::Id)->isEnabled());
    EXPECT_FALSE(edit(LoginId::Password)->isEnabled());

    pressEnter(button(LoginId::Login));
    EXPECT_FALSE(login_.isVisible());
    EXPECT_FALSE(administratorControlsShown());
    EXPECT_TRUE(messages_.boxes().empty());

    // Once more, with the controls already hidden: still hidden, and closed.
    open();
    // No mode is clicked here: the dialog reopens in the mode of the last login, which was user
    // mode.
    button(LoginId::Login)->click();
    EXPECT_FALSE(login_.isVisible());
    EXPECT_FALSE(administratorControlsShown());

    // Back to administrator mode: both edits empty and enabled again.
    open();
    // The dialog opens with "User" and "administrator" kept from the last login. Switching the
    // mode discards them, so they are not left behind as an administrator's credentials.
    button(LoginId::AdministratorMode)->click();
    EXPECT_EQ(edit(LoginId::Id)->text(), "");
    EXPECT_EQ(edit(LoginId::Password)->text(), "");
    EXPECT_TRUE(edit(LoginId::Id)->isEnabled());
    EXPECT_TRUE(edit(LoginId::Password)->isEnabled());
}

TEST_F(LoginDialogTest, ReopeningShowsTheValuesOfTheLastLogin) {
    loginAsAdministrator();
    open();
    EXPECT_TRUE(button(LoginId::AdministratorMode)->isChecked());
    EXPECT_FALSE(button(LoginId::UserMode)->isChecked());
    EXPECT_EQ(edit(LoginId::Id)->text(), "admin");
    EXPECT_EQ(edit(LoginId::Password)->text(), kTestAdminPassword);
    // text() returns the real characters whatever the echo mode is, so that the password is drawn
    // masked needs a check of its own.
    EXPECT_EQ(edit(LoginId::Password)->echoMode(), QLineEdit::Password);

    button(LoginId::UserMode)->click();
    button(LoginId::Login)->click();
    // This opening follows a login in user mode. Choosing that mode had disabled both edits, and
    // the checks below show that opening enables them again while keeping their texts.
    open();
    EXPECT_TRUE(button(LoginId::UserMode)->isChecked());
    EXPECT_FALSE(button(LoginId::AdministratorMode)->isChecked());
    EXPECT_EQ(edit(LoginId::Id)->text(), "User");
    EXPECT_EQ(edit(LoginId::Password)->text(), "administrator");
    // Whatever the mode, the edits are enabled when the dialog opens.
    EXPECT_TRUE(edit(LoginId::Id)->isEnabled());
    EXPECT_TRUE(edit(LoginId::Password)->isEnabled());
}

TEST_F(LoginDialogTest, EscapeAndTheWindowCloseLeaveTheDialogOpen) {
    open();
    type(LoginId::Id, "admin");
    QTest::keyClick(edit(LoginId::Id), Qt::Key_Escape);
    EXPECT_TRUE(login_.isVisible());
    // Escape is tried a second time from the Cancel button, where it must not act as a press of
    // that button.
    button(LoginId::Cancel)->setFocus();
    QTest::keyClick(button(LoginId::Cancel), Qt::Key_Escape);
    EXPECT_TRUE(login_.isVisible());
    // close() goes through the dialog's close event, the same way a window manager's request
    // arrives, and the dialog has to refuse it. Only Login and Cancel lead out.
    login_.close();
    EXPECT_TRUE(login_.isVisible());
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_FALSE(administratorControlsShown());
}

TEST_F(LoginDialogTest, CancelChangesNothing) {
    loginAsAdministrator();
    open();
    button(LoginId::UserMode)->click();
    // At this moment the widgets hold user mode and its fixed texts. Cancel must neither apply
    // them to the pages nor keep them for the next opening.
    button(LoginId::Cancel)->click();
    EXPECT_FALSE(login_.isVisible());
    EXPECT_EQ(login_.result(), QDialog::Rejected);
    EXPECT_TRUE(administratorControlsShown());

    // The kept values are still those of the administrator login.
    open();
    // The dialog is filled from the last successful login and not from what its widgets showed
    // when it closed, so "admin" returns here instead of "User".
    EXPECT_TRUE(button(LoginId::AdministratorMode)->isChecked());
    EXPECT_EQ(edit(LoginId::Id)->text(), "admin");
    EXPECT_EQ(edit(LoginId::Password)->text(), kTestAdminPassword);
}

TEST_F(LoginDialogTest, FirstOpeningShowsAdministratorModeWithEmptyEditsAndNoCloseBox) {
    // GoogleTest builds a new fixture for each test, so no earlier login can have left values in
    // this dialog.
    open();
    EXPECT_EQ(login_.windowTitle(), "Ostrel Master - Login");
    EXPECT_FALSE(login_.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(button(LoginId::AdministratorMode)->isChecked());
    EXPECT_FALSE(button(LoginId::UserMode)->isChecked());
    EXPECT_EQ(edit(LoginId::Id)->text(), "");
    EXPECT_EQ(edit(LoginId::Password)->text(), "");
}

}  // namespace
}  // namespace ostrel::test
