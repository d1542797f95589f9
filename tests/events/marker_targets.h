#pragma once
// Console targets that record what reaches them as markers in arrival order,
// the console's side of the event road over them.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callback_stage.h"
#include "console_context.h"
#include "detector_event_handler.h"
#include "event_bridge.h"
#include "frame_geometry.h"
#include "image_reception.h"
#include "pump_until.h"
#include "standard_stages.h"
#include "wait_until.h"

namespace ostrel::test {

using Clock = std::chrono::steady_clock;

inline bool onUiThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Records what reaches the console, as markers in arrival order.
class MarkerTargets final : public ImageReceptionTargets, public ConnectionTargets, public RegisterReportTargets {
public:
    void showReceiveProgress(std::int32_t received, std::int32_t) override { mark("p" + std::to_string(received)); }
    void showReadyCommandIdle() override { mark("idle"); }
    bool fullLoadImage() const override { return fullLoad; }
    std::span<std::uint16_t> rawFrame() override { return raw; }
    void buildDisplayFrame(int band, int) override { mark("b" + std::to_string(band)); }
    void paintDisplay() override {}
    void showConnected() override {}
    void showConnectFailed() override {}
    void showDisconnected() override {}
    void showRegisterReport(const StatusRecord&) override { mark("status"); }
    void showGateMode(GateModeFields f) override { mark("g" + std::to_string(f.AG)); }

    std::vector<std::string> markers() const {
        std::lock_guard lock(mutex_);
        return markers_;
    }
    int count() const { return count_.load(); }
    bool allOnUiThread() const { return allOnUi_.load(); }

    std::vector<std::uint16_t> raw = std::vector<std::uint16_t>(kFramePixels, 0);
    bool fullLoad = false;
    bool correctionSucceeds = true;

    void mark(std::string m) {
        if (!onUiThread()) {
            allOnUi_ = false;
        }
        {
            std::lock_guard lock(mutex_);
            markers_.push_back(std::move(m));
        }
        ++count_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> markers_;
    std::atomic<int> count_{0};
    std::atomic<bool> allOnUi_{true};
};

// The console's stage line-up over marker targets: correct, bright and dark
// leave their marker (correct stops when the targets say so); the
// initialisation stage and the display refresh are the real ones.
struct MarkerStages {
    MarkerStages(ConsoleContext& context, MarkerTargets& targets)
        : correct("correct",
                  [&targets](Frame&) {
                      targets.mark("correct");
                      return targets.correctionSucceeds ? StageResult::Continue : StageResult::Stop;
                  }),
          bright("bright",
                 [&targets](Frame&) {
                     targets.mark("bright");
                     return StageResult::Continue;
                 }),
          dark("dark",
               [&targets](Frame&) {
                   targets.mark("dark");
                   return StageResult::Continue;
               }),
          initialisation(context),
          display(targets) {
        composeConsoleStages(list, correct, bright, dark, initialisation, display);
    }
    CallbackStage correct, bright, dark;
    InitialisationDoneStage initialisation;
    DisplayRefreshStage display;
    FrameStages list;
};

// The console's side of the event road over marker targets: stages,
// reception, handler, and the bridge OnDetectorEvent hands events to (a
// test may end the bridge early, as the console's shutdown does).
struct MarkerRoad {
    explicit MarkerRoad(ConsoleContext& context)
        : stages(context, targets),
          reception(context, targets, stages.list),
          handler(context, targets, targets, reception),
          bridge(std::make_unique<EventBridge>(handler)) {}
    MarkerTargets targets;
    MarkerStages stages;
    ImageReception reception;
    DetectorEventHandler handler;
    std::unique_ptr<EventBridge> bridge;
};

}  // namespace ostrel::test
