#pragma once
// What the login dialog decides, without widgets: the values kept between
// openings, the mode buttons' effects and the login itself. Administrator
// mode is nothing but the visibility of the administrator controls.
#include <string>

#include "console_context.h"
#include "control_access.h"

namespace ostrel::dialogs {

inline constexpr const char* kAdministratorId = "admin";
inline constexpr const char* kLoginErrorCaption = "Ostrel Master - Login Error";
inline constexpr const char* kLoginErrorText = "\nCheck your ID / PW, please!\n";

// Index of the selected mode button.
enum LoginMode : int { kAdministratorMode = 0, kUserMode = 1 };

struct LoginValues {
    int mode = kAdministratorMode;
    std::string id;
    std::string password;
};

enum class LoginResult { Close, StayOpen };

class LoginCommands {
public:
    // `dialog` is the login dialog's controls; `adminPasswordHash` the stored
    // hash of the administrator password (an empty one accepts nothing).
    LoginCommands(ConsoleContext& ctx, ControlAccess& dialog, std::string adminPasswordHash);
    ~LoginCommands();
    LoginCommands(const LoginCommands&) = delete;
    LoginCommands& operator=(const LoginCommands&) = delete;

    // Each opening shows the kept values, with both edits enabled.
    void showValues();
    void selectAdministratorMode();
    void selectUserMode();
    // One attempt: copies the controls into the values, then decides.
    LoginResult login();

    const LoginValues& values() const { return values_; }

private:
    void readValues();
    bool administratorCredentials() const;

    ConsoleContext& ctx_;
    ControlAccess& dialog_;
    std::string adminPasswordHash_;
    LoginValues values_;
};

}  // namespace ostrel::dialogs
