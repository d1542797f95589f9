#pragma once
// The log, the message boxes and the display as a stage off the UI thread reaches them: every call is carried
// over to the UI thread and waited for, so rows and boxes come in the order the stage raised them and a box is
// answered before the stage goes on. Called on the UI thread, they call straight through.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>

#include "display_operations.h"
#include "event_log.h"
#include "message_service.h"

namespace ostrel {

class Frame;

// Must be created on the UI thread, which must run its event loop while another thread calls it. The work and
// its completion pass through this object's own lock; Qt's event only wakes the UI thread and carries no data, so
// every hand-over is one a thread sanitizer can see (Qt's own locks are not instrumented).
class UiThreadCalls : public QObject {
    Q_OBJECT
public:
    UiThreadCalls() = default;
    void call(const std::function<void()>& work);

private:
    struct Pending {
        const std::function<void()>* work;
        bool done = false;
    };
    // Runs on the UI thread every call waiting; a wake-up that finds none does nothing.
    Q_INVOKABLE void runPending();

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Pending*> pending_;
};

class UiThreadLog final : public EventLog {
public:
    UiThreadLog(UiThreadCalls& ui, EventLog& log) : ui_(ui), log_(log) {}
    void addLog(const std::string& message) override;

private:
    UiThreadCalls& ui_;
    EventLog& log_;
};

class UiThreadMessages final : public platform::MessageService {
public:
    UiThreadMessages(UiThreadCalls& ui, platform::MessageService& messages) : ui_(ui), messages_(messages) {}

    void setApplicationTitle(const std::string& title) override;
    std::string applicationTitle() const override;
    std::string captionFor(platform::CaptionSource source) const override;
    void messageBox(const platform::MessageBoxRequest& request) override;
    bool askYesNo(const platform::MessageBoxRequest& request) override;
    std::optional<std::string> saveFile(const platform::SaveFileRequest& request) override;
    std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) override;
    void beep(int frequencyHz, int durationMs) override;
    void sleepMs(int milliseconds) override;
    std::optional<platform::LocalDateTime> localTime() const override;

private:
    UiThreadCalls& ui_;
    platform::MessageService& messages_;
};

class UiThreadDisplay final : public DisplayOperations {
public:
    UiThreadDisplay(UiThreadCalls& ui, DisplayOperations& display) : ui_(ui), display_(display) {}
    void buildDisplayFrame(int band, int refreshFlag) override;
    void paintDisplay() override;
    void showFrame(const Frame& frame) override;

private:
    UiThreadCalls& ui_;
    DisplayOperations& display_;
};

}  // namespace ostrel
