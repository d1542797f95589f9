#pragma once
// The console's message service for an unattended run: every box is recorded (what the operator would see) and
// closed at once unless a scripted action runs while it is open; folder pickers answer from a queue.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "message_service.h"

namespace ostrel::qualify {

class HarnessMessages final : public platform::MessageService {
public:
    // Runs while the box is open (on the UI thread, as a modal box's own loop would).
    void setWhileBoxOpen(std::function<void(const std::string& text)> action);
    void queueFolderAnswer(std::string hostFolder);
    std::vector<std::string> boxTexts() const;
    void clear();

    void setApplicationTitle(const std::string& title) override;
    std::string applicationTitle() const override;
    std::string captionFor(platform::CaptionSource source) const override;
    void messageBox(const platform::MessageBoxRequest& request) override;
    // Recorded as a box; an unattended run answers Yes (it asks only when it means it, e.g. QUIT).
    bool askYesNo(const platform::MessageBoxRequest& request) override;
    std::optional<std::string> saveFile(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) override;
    void beep(int, int) override {}
    void sleepMs(int milliseconds) override;
    std::optional<platform::LocalDateTime> localTime() const override;

private:
    mutable std::mutex mutex_;
    std::string title_;
    std::vector<std::string> boxes_;
    std::deque<std::string> folders_;
    std::function<void(const std::string&)> whileOpen_;
};

}  // namespace ostrel::qualify
