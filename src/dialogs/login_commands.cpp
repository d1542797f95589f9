/*
 * Turns the login dialog's controls into a decision to close or stay open, and switches the
 * administrator controls to match the mode. The two select methods only prefill the edits; nothing
 * is decided until login() copies the controls into values_ and judges that copy. The values
 * outlast each attempt, so showValues() can put the last attempt back on the next opening, even a
 * refused one.
 */
#include "login_commands.h"

#include <utility>

#include "admin_password.h"
#include "administrator_controls.h"
#include "control_ids.h"
#include "secret_input.h"

namespace ostrel::dialogs {

namespace {
// Shown in user mode only; nothing checks them.
constexpr const char* kUserModeId = "User";
constexpr const char* kUserModePassword = "administrator";
}  // namespace

LoginCommands::LoginCommands(ConsoleContext& ctx, ControlAccess& dialog, std::string adminPasswordHash)
    : ctx_(ctx), dialog_(dialog), adminPasswordHash_(std::move(adminPasswordHash)) {}

// The kept password lives as long as this object, so it is wiped here before the string is
// released.
LoginCommands::~LoginCommands() {
    platform::wipeSecret(values_.password);
}

void LoginCommands::showValues() {
    dialog_.setChecked(id(LoginId::AdministratorMode), values_.mode == kAdministratorMode);
    dialog_.setChecked(id(LoginId::UserMode), values_.mode == kUserMode);
    dialog_.setText(id(LoginId::Id), values_.id);
    dialog_.setText(id(LoginId::Password), values_.password);
    dialog_.setEnabled(id(LoginId::Id), true);
    dialog_.setEnabled(id(LoginId::Password), true);
}

void LoginCommands::selectAdministratorMode() {
    dialog_.setText(id(LoginId::Id), "");
    dialog_.setText(id(LoginId::Password), "");
    dialog_.setEnabled(id(LoginId::Id), true);
    dialog_.setEnabled(id(LoginId::Password), true);
}

void LoginCommands::selectUserMode() {
    dialog_.setText(id(LoginId::Id), kUserModeId);
    dialog_.setText(id(LoginId::Password), kUserModePassword);
    dialog_.setEnabled(id(LoginId::Id), false);
    dialog_.setEnabled(id(LoginId::Password), false);
}

// Runs first in every login(), so the decision rests on what the controls hold at that moment.
// With neither button checked the mode becomes -1, which matches no branch of login().
void LoginCommands::readValues() {
    if (dialog_.isChecked(id(LoginId::AdministratorMode))) {
        values_.mode = kAdministratorMode;
    } else if (dialog_.isChecked(id(LoginId::UserMode))) {
        values_.mode = kUserMode;
    } else {
        values_.mode = -1;
    }
    values_.id = dialog_.text(id(LoginId::Id));
    // The old password must be wiped before the assignment, which may release or reuse the buffer
    // that holds it.
    platform::wipeSecret(values_.password);
    values_.password = dialog_.text(id(LoginId::Password));
}

bool LoginCommands::administratorCredentials() const {
    // An exact comparison: "Admin" or "admin " does not match "admin".
    const bool idMatches = values_.id == kAdministratorId;
    // The hash is checked whatever the ID, so a wrong ID takes as long as a wrong password.
    const bool passwordMatches = platform::verifyAdminPassword(adminPasswordHash_, values_.password);
    return idMatches && passwordMatches;
}

// A refused administrator attempt returns before the visibility is touched, so the controls stay
// as the previous login left them. Mode -1 stays open without a message.
LoginResult LoginCommands::login() {
    readValues();
    if (values_.mode == kAdministratorMode) {
        if (!administratorCredentials()) {
            ctx_.messages.messageBox({.text = kLoginErrorText,
                                      .icon = platform::MessageIcon::None,
                                      .ownCaption = kLoginErrorCaption,
                                      .withoutOwner = true});
            return LoginResult::StayOpen;
        }
        showAdministratorControls(ctx_, true);
        return LoginResult::Close;
    }
    if (values_.mode == kUserMode) {
        showAdministratorControls(ctx_, false);
        return LoginResult::Close;
    }
    return LoginResult::StayOpen;
}

}  // namespace ostrel::dialogs
