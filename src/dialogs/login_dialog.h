#pragma once
// The login dialog (template 136): the console owns one for its whole life,
// so the typed values survive between openings. Enter anywhere is one Login
// attempt; Escape and the window manager's close do nothing.
#include <QDialog>
#include <string>

#include "console_context.h"
#include "login_commands.h"

namespace ostrel {

class TemplateWidget;

class CLOGIN : public QDialog {
    Q_OBJECT
public:
    CLOGIN(ConsoleContext& ctx, std::string adminPasswordHash, QWidget* parent = nullptr);
    ~CLOGIN() override;

    TemplateWidget& form() { return *form_; }
    dialogs::LoginCommands& commands() { return commands_; }

    // Only Login and Cancel close the dialog.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void login();
    void cancel();

    TemplateWidget* form_;
    dialogs::LoginCommands commands_;
};

}  // namespace ostrel
