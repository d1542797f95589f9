/*
 * Wraps the login form in a fixed-size dialog and feeds its clicks and key presses to the login
 * commands. A showing fills the controls, the mode buttons change the edits, and Login or Enter
 * runs one attempt that closes the dialog only on success. Closing goes through done(), because
 * reject() is emptied to disarm Qt's own ways of dismissing a dialog.
 */
#include "login_dialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "control_ids.h"
#include "template_widget.h"

namespace ostrel {

namespace {
QString captionOf(const TemplateWidget& form) {
    const std::string_view caption = form.dialogTemplate().caption;
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}
}  // namespace

// The commands keep a reference to the form's controls, so form_ has to be declared, and thereby
// built, before commands_. On destruction the member goes first and the child form after it, in
// QDialog's base.
CLOGIN::CLOGIN(ConsoleContext& ctx, std::string adminPasswordHash, QWidget* parent)
    : QDialog(parent),
      form_(new TemplateWidget(TemplateId::Login, this)),
      commands_(ctx, form_->controls(), std::move(adminPasswordHash)) {
    // A caption without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(captionOf(*form_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    setFixedSize(form_->size());

    // Qt emits clicked for a press but not for setChecked(), so checking a mode button from code
    // does not run the select actions and clear the edits.
    const auto onClick = [this](LoginId control, auto action) {
        if (auto* button = form_->controlAs<QAbstractButton>(control)) {
            connect(button, &QAbstractButton::clicked, this, action);
        }
    };
    onClick(LoginId::AdministratorMode, [this] { commands_.selectAdministratorMode(); });
    onClick(LoginId::UserMode, [this] { commands_.selectUserMode(); });
    onClick(LoginId::Login, [this] { login(); });
    onClick(LoginId::Cancel, [this] { cancel(); });

    // Enter and Escape are decided here, whichever control has the focus.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

CLOGIN::~CLOGIN() = default;

// QDialog calls this for Escape and for a close request; doing nothing keeps the dialog open.
void CLOGIN::reject() {}

void CLOGIN::showEvent(QShowEvent* event) {
    // A window restored by the system is no new opening.
    if (!event->spontaneous()) {
        commands_.showValues();
    }
    QDialog::showEvent(event);
}

// Returning true stops the key before the focused widget sees it. Enter therefore logs in even
// while Cancel has the focus, and a repeated Enter is swallowed without another attempt.
bool CLOGIN::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key repeats; only a new press is another attempt.
            if (!key->isAutoRepeat()) {
                login();
            }
            return true;
        case Qt::Key_Escape:
            return true;
        default:
            return QDialog::eventFilter(watched, event);
    }
}

void CLOGIN::login() {
    if (commands_.login() == dialogs::LoginResult::Close) {
        done(QDialog::Accepted);
    }
}

void CLOGIN::cancel() {
    done(QDialog::Rejected);
}

}  // namespace ostrel
