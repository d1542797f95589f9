// The login decisions without a window: which controls administrator mode
// shows and hides, in which order, on which page, and what a login without a
// usable password hash does.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "administrator_controls.h"
#include "control_ids.h"
#include "dialog_fixture.h"
#include "login_commands.h"
#include "memory_controls.h"

namespace ostrel::test {
namespace {

using dialogs::LoginCommands;
using dialogs::LoginResult;

using Shown = std::tuple<ControlsOf, int, bool>;

// A page that records every change of visibility, in order.
class VisibilityRecorder final : public ControlAccess {
public:
    // The list is held by reference, so it must outlive the recorder. Recorders for several pages
    // can share one list, which then keeps the order of changes across pages as well as within
    // one.
    VisibilityRecorder(ControlsOf window, std::vector<Shown>& changes) : window_(window), changes_(changes) {}

    // Everything except setVisible goes straight through to the controls in memory, so code that
    // reads a value back finds what it wrote and leaves no entry in the list.
    bool has(int id) const override { return inner_.has(id); }
    std::string text(int id) const override { return inner_.text(id); }
    void setText(int id, const std::string& text) override { inner_.setText(id, text); }
    int selectedIndex(int id) const override { return inner_.selectedIndex(id); }
    void setSelectedIndex(int id, int index) override { inner_.setSelectedIndex(id, index); }
    int itemCount(int id) const override { return inner_.itemCount(id); }
    std::string itemText(int id, int index) const override { return inner_.itemText(id, index); }
    void insertItem(int id, int index, const std::string& text) override { inner_.insertItem(id, index, text); }
    void removeItem(int id, int index) override { inner_.removeItem(id, index); }
    void setRange(int id, int minimum, int maximum) override { inner_.setRange(id, minimum, maximum); }
    int minimum(int id) const override { return inner_.minimum(id); }
    int maximum(int id) const override { return inner_.maximum(id); }
    void setPageSize(int id, int size) override { inner_.setPageSize(id, size); }
    int pageSize(int id) const override { return inner_.pageSize(id); }
    void setTickFrequency(int id, int frequency) override { inner_.setTickFrequency(id, frequency); }
    int tickFrequency(int id) const override { return inner_.tickFrequency(id); }
    bool isChecked(int id) const override { return inner_.isChecked(id); }
    void setChecked(int id, bool checked) override { inner_.setChecked(id, checked); }
    int value(int id) const override { return inner_.value(id); }
    void setValue(int id, int value) override { inner_.setValue(id, value); }
    bool isEnabled(int id) const override { return inner_.isEnabled(id); }
    void setEnabled(int id, bool enabled) override { inner_.setEnabled(id, enabled); }
    bool isVisible(int id) const override { return inner_.isVisible(id); }
    // Records the call and not its effect: an entry is added even when the control already has
    // that visibility. A control set twice therefore appears twice, and an empty list means that
    // no call was made at all.
    void setVisible(int id, bool visible) override {
        changes_.emplace_back(window_, id, visible);
        inner_.setVisible(id, visible);
    }

private:
    ControlsOf window_;
    std::vector<Shown>& changes_;
    MemoryControls inner_;
};

// Gives the changes in the exact order a login has to make them: 25 Setting controls, then 3
// Acquisition controls, then 2 Calibration controls, 30 entries in all. Showing and hiding use the
// same order and differ only in the flag.
std::vector<Shown> expectedChanges(bool visible) {
    using S = SettingId;
    using A = AcquisitionId;
    std::vector<Shown> out;
    for (S s : {S::CpvCapLabel,  S::CpvCap,      S::CpvCapUnit,  S::CpvToCpvLabel,    S::CpvToCpv,
                S::CpvToCpvUnit, S::CpvRdyLabel, S::CpvRdy,      S::CpvRdyUnit,       S::Sh0Label,
                S::Sh0,          S::Sh1Label,    S::Sh1,         S::ShUnit,           S::ElToRdyLabel,
                S::ElToRdy,      S::ElToRdyUnit, S::GscaniLabel, S::Gscani,           S::GscaniUnit,
                S::GloopLabel,   S::Gloop,       S::GloopUnit,   S::MicrosecondGroup, S::MillisecondGroup}) {
        out.emplace_back(ControlsOf::Setting, id(s), visible);
    }
    for (A a : {A::NormalizationGroup, A::Normalization, A::NormalizationButton}) {
        out.emplace_back(ControlsOf::Acquisition, id(a), visible);
    }
    for (CalibrationId c : {CalibrationId::FramesPerCaptureLabel, CalibrationId::FramesPerCapture}) {
        out.emplace_back(ControlsOf::Calibration, id(c), visible);
    }
    return out;
}

class LoginCommandsTest : public DialogFixture {
protected:
    // The base constructor has already attached template pages for Setting and Acquisition. These
    // calls run after it, so that a login reaches the recorders instead; without them the expected
    // lists could not be met. Calibration has no page in the base.
    LoginCommandsTest() {
        ctx_.attachControls(ControlsOf::Setting, setting_);
        ctx_.attachControls(ControlsOf::Acquisition, acquisition_);
        ctx_.attachControls(ControlsOf::Calibration, calibration_);
    }
    // Runs before the recorders are destroyed, so the context is not left with a reference to a
    // dead page. The base destructor detaches its own pages afterwards.
    ~LoginCommandsTest() override {
        ctx_.detachControls(ControlsOf::Setting, setting_);
        ctx_.detachControls(ControlsOf::Acquisition, acquisition_);
        ctx_.detachControls(ControlsOf::Calibration, calibration_);
    }
    // Fills the dialog as a user would leave it before pressing Login. Both mode buttons are set
    // from the one argument, so a mode left over from an earlier call in the same test is undone.
    void enter(int mode, const std::string& userId, const std::string& password) {
        dialog_.setChecked(id(LoginId::AdministratorMode), mode == dialogs::kAdministratorMode);
        dialog_.setChecked(id(LoginId::UserMode), mode == dialogs::kUserMode);
        dialog_.setText(id(LoginId::Id), userId);
        dialog_.setText(id(LoginId::Password), password);
    }

    // Declared ahead of the three recorders, which refer to it, so that it is destroyed after
    // them.
    std::vector<Shown> changes_;
    VisibilityRecorder setting_{ControlsOf::Setting, changes_};
    VisibilityRecorder acquisition_{ControlsOf::Acquisition, changes_};
    VisibilityRecorder calibration_{ControlsOf::Calibration, changes_};
    MemoryControls dialog_;
};

TEST_F(LoginCommandsTest, LoginsShowAndHideTheAdministratorControlsInOrder) {
    LoginCommands commands(ctx_, dialog_, testAdminHash());
    enter(dialogs::kAdministratorMode, "admin", kTestAdminPassword);
    EXPECT_EQ(commands.login(), LoginResult::Close);
    // Comparing whole vectors checks page, control, flag, order and number of changes at once, so
    // an extra or repeated change fails as well.
    EXPECT_EQ(changes_, expectedChanges(true));

    // Without this the entries of the first login would stand before those of the second, and the
    // comparison below would fail.
    changes_.clear();
    // User mode asks for no credentials: an arbitrary ID with an empty password still closes the
    // dialog.
    enter(dialogs::kUserMode, "anything", "");
    EXPECT_EQ(commands.login(), LoginResult::Close);
    EXPECT_EQ(changes_, expectedChanges(false));
    EXPECT_TRUE(messages_.boxes().empty());
    // Only the pages are touched: the Set Network button and the EL controls stay as they were.
    for (const auto& [window, control, visible] : changes_) {
        EXPECT_NE(control, id(SettingId::SetNetwork));
        EXPECT_NE(control, id(SettingId::ElControl));
    }
}

TEST_F(LoginCommandsTest, FailedLoginChangesNoControl) {
    LoginCommands commands(ctx_, dialog_, testAdminHash());
    enter(dialogs::kAdministratorMode, "admin", "not it");
    EXPECT_EQ(commands.login(), LoginResult::StayOpen);
    // Nothing is recorded, not even a call that would hide controls again: a refused login leaves
    // the pages as they are instead of falling back to user mode.
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(messages_.boxes().size(), 1u);
}

TEST_F(LoginCommandsTest, NoUsableHashAdmitsNobody) {
    // The right ID and password are entered each time, so only the hash can cause the refusal. The
    // three values are an empty hash, the password itself in plain text, which must not pass by
    // simple comparison, and an argon2id string that breaks off after its version field.
    for (const std::string& hash : {std::string(), std::string(kTestAdminPassword), std::string("$argon2id$v=19$x")}) {
        SCOPED_TRACE(hash);
        // The boxes are counted for each round, so the records are cleared here. The list of
        // changes is not cleared, which lets the one check after the loop cover all three rounds.
        messages_.clearRecords();
        LoginCommands commands(ctx_, dialog_, hash);
        enter(dialogs::kAdministratorMode, "admin", kTestAdminPassword);
        EXPECT_EQ(commands.login(), LoginResult::StayOpen);
        EXPECT_EQ(messages_.boxes().size(), 1u);
    }
    EXPECT_TRUE(changes_.empty());
}

TEST_F(LoginCommandsTest, PagesThatAreNotThereAreSkipped) {
    // The destructor detaches this recorder a second time, so detachControls has to accept
    // controls that are no longer attached.
    ctx_.detachControls(ControlsOf::Acquisition, acquisition_);
    LoginCommands commands(ctx_, dialog_, testAdminHash());
    enter(dialogs::kAdministratorMode, "admin", kTestAdminPassword);
    EXPECT_EQ(commands.login(), LoginResult::Close);
    // The 3 skipped entries are the Acquisition controls. With the 30 changes of expectedChanges,
    // 27 remain, and those for Calibration, which come after the gap, are still made.
    EXPECT_EQ(changes_.size(), dialogs::administratorControls().size() - 3);
}

}  // namespace
}  // namespace ostrel::test
