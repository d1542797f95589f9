/*
 * Answers service calls from state a test has set beforehand and keeps what was asked, so no
 * dialog opens and nothing waits. One mutex guards the queues, the records, the title, the time
 * and the callback. It is not recursive, so a method that holds it must not call another that
 * takes it. Requests are recorded before an answer is looked up, so a call that finds its queue
 * empty is still on record.
 */
#include "recording_message_service.h"

#include <utility>

namespace ostrel::test {

using platform::CaptionSource;

RecordingMessageService::RecordingMessageService(std::string executableName)
    : executableName_(std::move(executableName)) {}

// Queueing nullopt scripts a cancel between other answers: a, nullopt, b gives a, then a cancelled
// dialog, then b, and cancels from there on.
void RecordingMessageService::queueSaveFileAnswer(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    saveAnswers_.push_back(std::move(path));
}

void RecordingMessageService::queuePickFolderAnswer(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    folderAnswers_.push_back(std::move(folder));
}

void RecordingMessageService::queueYesNoAnswer(bool yes) {
    std::lock_guard lock(mutex_);
    yesNoAnswers_.push_back(yes);
}

// Like the other getters, returns a copy made under the lock, so a result the test holds does not
// change with later calls.
std::vector<std::string> RecordingMessageService::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

// Records only the text, in a list apart from the boxes: a question neither shows up in boxes()
// nor runs the message box callback.
bool RecordingMessageService::askYesNo(const platform::MessageBoxRequest& request) {
    std::lock_guard lock(mutex_);
    questions_.push_back(request.text);
    if (yesNoAnswers_.empty()) {
        return false;
    }
    const bool yes = yesNoAnswers_.front();
    yesNoAnswers_.pop_front();
    return yes;
}

void RecordingMessageService::setLocalTime(std::optional<platform::LocalDateTime> time) {
    std::lock_guard lock(mutex_);
    time_ = time;
}

void RecordingMessageService::setOnMessageBox(std::function<void(const RecordedBox&)> callback) {
    std::lock_guard lock(mutex_);
    onMessageBox_ = std::move(callback);
}

std::vector<RecordedBox> RecordingMessageService::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

// Walks boxes_ itself, since calling boxes() here would lock the mutex a second time.
std::vector<std::string> RecordingMessageService::boxTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const RecordedBox& box : boxes_) {
        texts.push_back(box.text);
    }
    return texts;
}

std::vector<platform::SaveFileRequest> RecordingMessageService::saveFileRequests() const {
    std::lock_guard lock(mutex_);
    return saveRequests_;
}

std::vector<std::string> RecordingMessageService::pickFolderTitles() const {
    std::lock_guard lock(mutex_);
    return folderTitles_;
}

std::vector<std::string> RecordingMessageService::pickFolderStarts() const {
    std::lock_guard lock(mutex_);
    return folderStarts_;
}

std::vector<RecordedBeep> RecordingMessageService::beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

std::vector<int> RecordingMessageService::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

// Forgets what was asked but keeps the queued answers, title, time and callback, so a test can
// clear between steps without scripting again.
void RecordingMessageService::clearRecords() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    questions_.clear();
    saveRequests_.clear();
    folderTitles_.clear();
    folderStarts_.clear();
    beeps_.clear();
    sleeps_.clear();
}

void RecordingMessageService::setApplicationTitle(const std::string& title) {
    std::lock_guard lock(mutex_);
    title_ = title;
}

std::string RecordingMessageService::applicationTitle() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::string RecordingMessageService::captionFor(CaptionSource source) const {
    std::lock_guard lock(mutex_);
    return captionLocked(source);
}

// The caller must hold the mutex, since title_ is read here. An empty title falls back to the
// executable name, as does any source other than ApplicationTitle.
std::string RecordingMessageService::captionLocked(CaptionSource source) const {
    if (source == CaptionSource::ApplicationTitle && !title_.empty()) {
        return title_;
    }
    return executableName_;
}

void RecordingMessageService::messageBox(const platform::MessageBoxRequest& request) {
    RecordedBox box{request.text, {}, request.icon, request.caption, request.withoutOwner};
    std::function<void(const RecordedBox&)> callback;
    {
        std::lock_guard lock(mutex_);
        // A caption given in the request wins over the source. The result is stored as text, so a
        // later title change leaves this box as it was.
        box.caption = request.ownCaption.empty() ? captionLocked(request.caption) : request.ownCaption;
        boxes_.push_back(box);
        callback = onMessageBox_;
    }
    // The lock is released by now, so the callback may call back into this service, for example
    // boxes(), which already holds this box.
    if (callback) {
        callback(box);
    }
}

std::optional<std::string> RecordingMessageService::saveFile(const platform::SaveFileRequest& request) {
    std::lock_guard lock(mutex_);
    saveRequests_.push_back(request);
    if (saveAnswers_.empty()) {
        return std::nullopt;
    }
    // The answer is moved out first, as pop_front destroys the element.
    std::optional<std::string> answer = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return answer;
}

std::optional<std::string> RecordingMessageService::pickFolder(const std::string& title,
                                                               const std::string& startFolder) {
    std::lock_guard lock(mutex_);
    // Both lists grow together, so entry i of the titles and entry i of the starts belong to the
    // same call.
    folderTitles_.push_back(title);
    folderStarts_.push_back(startFolder);
    if (folderAnswers_.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(folderAnswers_.front());
    folderAnswers_.pop_front();
    return answer;
}

void RecordingMessageService::beep(int frequencyHz, int durationMs) {
    std::lock_guard lock(mutex_);
    beeps_.push_back({frequencyHz, durationMs});
}

void RecordingMessageService::sleepMs(int milliseconds) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(milliseconds);
}

std::optional<platform::LocalDateTime> RecordingMessageService::localTime() const {
    std::lock_guard lock(mutex_);
    return time_;
}

}  // namespace ostrel::test
