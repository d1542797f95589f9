#pragma once
// The calibration library's console services for a program without a window: boxes and log lines are kept, not
// shown, so the tool can word its own one-line errors.
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "message_service.h"

namespace ostrel::cli {

class QuietServices final : public platform::MessageService, public EventLog {
public:
    void setApplicationTitle(const std::string& title) override { title_ = title; }
    std::string applicationTitle() const override { return title_; }
    std::string captionFor(platform::CaptionSource) const override { return title_; }
    void messageBox(const platform::MessageBoxRequest& request) override { boxes.push_back(request.text); }
    // No one is there to answer: No.
    bool askYesNo(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
        return false;
    }
    std::optional<std::string> saveFile(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return std::nullopt; }
    void beep(int, int) override {}
    void sleepMs(int) override {}
    std::optional<platform::LocalDateTime> localTime() const override { return std::nullopt; }

    void addLog(const std::string& message) override { logLines.push_back(message); }

    std::vector<std::string> boxes;
    std::vector<std::string> logLines;

private:
    std::string title_ = "ostrel-cli";
};

}  // namespace ostrel::cli
