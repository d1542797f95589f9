#pragma once
// MessageService on Qt Widgets: modal boxes and file dialogs owned by the
// parent widget (when one is set). Use it on the UI thread only. The file
// dialogs take and return host paths.
#include <QPointer>
#include <QWidget>
#include <string>

#include "message_service.h"

namespace ostrel::platform {

class QtMessageService final : public MessageService {
public:
    explicit QtMessageService(QWidget* parent = nullptr);

    // The widget that owns the dialogs from now on; nullptr for none.
    void setParentWidget(QWidget* parent);
    QWidget* parentWidget() const;

    // The executable's file name without its extension.
    const std::string& executableName() const { return executableName_; }

    void setApplicationTitle(const std::string& title) override;
    std::string applicationTitle() const override;
    std::string captionFor(CaptionSource source) const override;

    void messageBox(const MessageBoxRequest& request) override;
    bool askYesNo(const MessageBoxRequest& request) override;
    std::optional<std::string> saveFile(const SaveFileRequest& request) override;
    std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) override;
    void beep(int frequencyHz, int durationMs) override;
    void sleepMs(int milliseconds) override;
    std::optional<LocalDateTime> localTime() const override;

private:
    QPointer<QWidget> parent_;
    std::string title_;
    std::string executableName_;
};

}  // namespace ostrel::platform
