/*
 * Answers the console's dialog calls from prepared data, so a run proceeds with nobody at the
 * screen. A test sets the action and queues folder answers beforehand. Each box's text is then
 * stored, and can be read back as a copy until it is cleared. One mutex guards the shared state,
 * and it is released before the scripted action runs.
 */
#include "harness_messages.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace ostrel::qualify {

void HarnessMessages::setWhileBoxOpen(std::function<void(const std::string&)> action) {
    std::lock_guard lock(mutex_);
    whileOpen_ = std::move(action);
}

void HarnessMessages::queueFolderAnswer(std::string hostFolder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(std::move(hostFolder));
}

std::vector<std::string> HarnessMessages::boxTexts() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

// Forgets the recorded boxes; the action and the queued folders stay in force.
void HarnessMessages::clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
}

void HarnessMessages::setApplicationTitle(const std::string& title) {
    std::lock_guard lock(mutex_);
    title_ = title;
}

std::string HarnessMessages::applicationTitle() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::string HarnessMessages::captionFor(platform::CaptionSource source) const {
    std::lock_guard lock(mutex_);
    return source == platform::CaptionSource::ApplicationTitle && !title_.empty() ? title_ : "ostrel-master";
}

void HarnessMessages::messageBox(const platform::MessageBoxRequest& request) {
    // The action is copied under the lock and called after it. The mutex is not recursive, so an
    // action that called boxTexts() while it was held would deadlock.
    std::function<void(const std::string&)> action;
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back(request.text);
        action = whileOpen_;
    }
    if (action) {
        action(request.text);
    }
}

bool HarnessMessages::askYesNo(const platform::MessageBoxRequest& request) {
    messageBox(request);
    return true;
}

std::optional<std::string> HarnessMessages::pickFolder(const std::string&, const std::string&) {
    std::lock_guard lock(mutex_);
    if (folders_.empty()) {
        return std::nullopt;
    }
    std::string folder = std::move(folders_.front());
    folders_.pop_front();
    return folder;
}

void HarnessMessages::sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<platform::LocalDateTime> HarnessMessages::localTime() const {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return platform::LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace ostrel::qualify
