/*
 * Turns the service's requests into modal Qt boxes and dialogs, each run with exec(), so a call
 * returns only when the user has answered. Cancelling a file dialog gives nullopt. The owner is
 * held in a QPointer, which turns null when the widget is destroyed; later dialogs then simply
 * have no owner. Captions fall back from the application title to the executable's name, which is
 * worked out once at construction.
 */
#include "qt_message_service.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <chrono>
#include <thread>

#include "file_io.h"
#include "local_clock.h"

namespace ostrel::platform {
namespace {

QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        // Default shares the warning icon here; askYesNo() replaces it with Question before
        // calling.
        case MessageIcon::Default:
        case MessageIcon::Warning:
            break;
    }
    return QMessageBox::Warning;
}

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Qt reads the patterns from the parentheses at the end of a filter, so a
// label that does not already end with them gets them appended.
QString nameFilter(const SaveFileRequest& request) {
    // Label "Text" with pattern "*.txt" gives "Text (*.txt)", and a label already ending in
    // "(*.txt)" stays as it is. An empty label gives "*.txt(*.txt)"; an empty pattern gives the
    // label alone.
    const QString label = toQString(request.filterLabel);
    const QString pattern = toQString(request.filterPattern);
    if (pattern.isEmpty()) {
        return label;
    }
    if (label.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
        return label;
    }
    return (label.isEmpty() ? pattern : label + QLatin1Char(' ')) + QLatin1Char('(') + pattern + QLatin1Char(')');
}

std::string currentExecutableName() {
    // stem() drops only the last extension, so "tool.v2.exe" gives "tool.v2". The fallback needs
    // an existing application object, so a service built before it may end up with an empty name.
    std::string name = executablePath().stem().string();
    if (name.empty() && QCoreApplication::instance() != nullptr) {
        name = QCoreApplication::applicationName().toStdString();
    }
    return name;
}

std::optional<std::string> firstSelection(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    // An empty first entry counts as no selection, so callers never receive an empty path.
    if (files.isEmpty() || files.front().isEmpty()) {
        return std::nullopt;
    }
    return files.front().toStdString();
}

}  // namespace

QtMessageService::QtMessageService(QWidget* parent) : parent_(parent), executableName_(currentExecutableName()) {}

void QtMessageService::setParentWidget(QWidget* parent) {
    parent_ = parent;
}

QWidget* QtMessageService::parentWidget() const {
    return parent_.data();
}

void QtMessageService::setApplicationTitle(const std::string& title) {
    title_ = title;
}

std::string QtMessageService::applicationTitle() const {
    return title_;
}

std::string QtMessageService::captionFor(CaptionSource source) const {
    // An empty title counts as not set, whichever way it came to be empty.
    if (source == CaptionSource::ApplicationTitle && !title_.empty()) {
        return title_;
    }
    return executableName_;
}

void QtMessageService::messageBox(const MessageBoxRequest& request) {
    QMessageBox box(toQtIcon(request.icon), toQString(captionOf(request)), toQString(request.text), QMessageBox::Ok,
                    request.withoutOwner ? nullptr : parent_.data());
    // Texts such as register dumps are shown exactly as given, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtMessageService::askYesNo(const MessageBoxRequest& request) {
    // A question without a chosen icon shows the question mark, where toQtIcon() alone would give
    // the warning sign.
    const MessageIcon icon = request.icon == MessageIcon::Default ? MessageIcon::Question : request.icon;
    QMessageBox box(toQtIcon(icon), toQString(captionOf(request)), toQString(request.text),
                    QMessageBox::Yes | QMessageBox::No, request.withoutOwner ? nullptr : parent_.data());
    box.setTextFormat(Qt::PlainText);
    // Enter on the untouched box, Escape and closing the window all answer No, so Yes takes a
    // deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtMessageService::saveFile(const SaveFileRequest& request) {
    QFileDialog dialog(parent_.data());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Qt's option is the negative one: it is set when the request does not want the overwrite
    // question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    // Qt adds this suffix to a typed name that has none.
    dialog.setDefaultSuffix(toQString(request.defaultSuffix));
    const QString filter = nameFilter(request);
    // Without label and pattern, the dialog keeps its own default filter.
    if (!filter.isEmpty()) {
        dialog.setNameFilter(filter);
    }
    if (!request.proposedPath.empty()) {
        dialog.selectFile(toQString(request.proposedPath));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return firstSelection(dialog);
}

std::optional<std::string> QtMessageService::pickFolder(const std::string& title, const std::string& startFolder) {
    QFileDialog dialog(parent_.data(), toQString(title), toQString(startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    // Files are hidden, as only a folder can be picked.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return firstSelection(dialog);
}

void QtMessageService::beep(int /*frequencyHz*/, int /*durationMs*/) {
    // The desktop's bell has no pitch or length; it returns at once.
    QApplication::beep();
}

void QtMessageService::sleepMs(int milliseconds) {
    // Zero and negative times return at once. Otherwise the calling thread is blocked, and on the
    // UI thread no events are handled meanwhile.
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

std::optional<LocalDateTime> QtMessageService::localTime() const {
    return currentLocalTime();
}

}  // namespace ostrel::platform
