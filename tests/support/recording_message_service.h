#pragma once
// A MessageService for tests: records every request and answers the file
// dialogs from scripted queues. Safe to use from several threads.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "message_service.h"

namespace ostrel::test {

struct RecordedBox {
    std::string text;
    std::string caption;  // as resolved when the box was raised
    platform::MessageIcon icon = platform::MessageIcon::Default;
    platform::CaptionSource source = platform::CaptionSource::ApplicationTitle;
    bool withoutOwner = false;
};

struct RecordedBeep {
    int frequencyHz = 0;
    int durationMs = 0;
    bool operator==(const RecordedBeep&) const = default;
};

class RecordingMessageService final : public platform::MessageService {
public:
    // The fixed local time until setLocalTime: 1 February 2011, 14:05:09.
    static constexpr platform::LocalDateTime kDefaultTime{2011, 2, 1, 14, 5, 9};

    explicit RecordingMessageService(std::string executableName = "ostrel-master");

    // Scripting. An empty queue answers as a cancelled dialog.
    void queueSaveFileAnswer(std::optional<std::string> path);
    void queuePickFolderAnswer(std::optional<std::string> folder);
    // Answers of askYesNo, in order; an empty queue answers No.
    void queueYesNoAnswer(bool yes);
    void setLocalTime(std::optional<platform::LocalDateTime> time);
    // Called (outside the lock) for each box, while the box would be open.
    void setOnMessageBox(std::function<void(const RecordedBox&)> callback);

    // What was asked so far.
    std::vector<RecordedBox> boxes() const;
    std::vector<std::string> boxTexts() const;
    std::vector<std::string> questions() const;  // the texts askYesNo was called with
    std::vector<platform::SaveFileRequest> saveFileRequests() const;
    std::vector<std::string> pickFolderTitles() const;
    std::vector<std::string> pickFolderStarts() const;
    std::vector<RecordedBeep> beeps() const;
    std::vector<int> sleeps() const;
    void clearRecords();

    void setApplicationTitle(const std::string& title) override;
    std::string applicationTitle() const override;
    std::string captionFor(platform::CaptionSource source) const override;
    void messageBox(const platform::MessageBoxRequest& request) override;
    bool askYesNo(const platform::MessageBoxRequest& request) override;
    std::optional<std::string> saveFile(const platform::SaveFileRequest& request) override;
    std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) override;
    void beep(int frequencyHz, int durationMs) override;
    // Recorded only; the test does not wait.
    void sleepMs(int milliseconds) override;
    std::optional<platform::LocalDateTime> localTime() const override;

private:
    std::string captionLocked(platform::CaptionSource source) const;

    mutable std::mutex mutex_;
    const std::string executableName_;
    std::string title_;
    std::optional<platform::LocalDateTime> time_ = kDefaultTime;
    std::function<void(const RecordedBox&)> onMessageBox_;
    std::deque<std::optional<std::string>> saveAnswers_;
    std::deque<std::optional<std::string>> folderAnswers_;
    std::deque<bool> yesNoAnswers_;
    std::vector<std::string> questions_;
    std::vector<RecordedBox> boxes_;
    std::vector<platform::SaveFileRequest> saveRequests_;
    std::vector<std::string> folderTitles_;
    std::vector<std::string> folderStarts_;
    std::vector<RecordedBeep> beeps_;
    std::vector<int> sleeps_;
};

}  // namespace ostrel::test
