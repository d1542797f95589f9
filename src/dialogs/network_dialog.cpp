/*
 * Runs the network form as a modal dialog and returns its texts only after an accepted OK. run()
 * clears the old result, lets the commands preset the controls and then blocks in exec(). The OK
 * button and the Enter key both reach ok(), which stores the result before it accepts, so run()
 * can read it once exec() returns.
 */
#include "network_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "control_ids.h"
#include "template_widget.h"

namespace ostrel {

// Members are built in declaration order, and the commands take form_->controls(), so form_ must
// stay declared before commands_.
CNetworkDlg::CNetworkDlg(platform::MessageService& messages, const platform::NetworkAdapters& adapters, QWidget* parent)
    : QDialog(parent),
      form_(new TemplateWidget(TemplateId::Network, this)),
      commands_(messages, adapters, form_->controls()) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const std::string_view caption = form_->dialogTemplate().caption;
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    setFixedSize(form_->size());

    if (auto* button = form_->controlAs<QAbstractButton>(NetworkId::Ok)) {
        connect(button, &QAbstractButton::clicked, this, &CNetworkDlg::ok);
    }
    if (auto* button = form_->controlAs<QAbstractButton>(NetworkId::Cancel)) {
        connect(button, &QAbstractButton::clicked, this, &QDialog::reject);
    }
    installEventFilter(this);
    for (QWidget* child : form_->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

CNetworkDlg::~CNetworkDlg() = default;

std::optional<registers::NetworkSettings> CNetworkDlg::run(const std::string& address, const std::string& port) {
    // Without this reset the texts of an earlier run would still be held while the new one is
    // open.
    result_.reset();
    // Comes before exec(), so a message about the adapters appears before the dialog does, and the
    // dialog opens already filled.
    commands_.open(address, port);
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return result_;
}

// A refused check leaves result_ empty and the dialog open for correction.
void CNetworkDlg::ok() {
    result_ = commands_.ok();
    if (result_) {
        accept();
    }
}

bool CNetworkDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            // Enter presses the focused push button, otherwise OK, the dialog's default.
            if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
                button != nullptr && form_->isAncestorOf(button)) {
                button->click();
            } else {
                ok();
            }
            // Consumes the key, so QDialog's own default-button handling does not act on the same
            // press.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace ostrel
