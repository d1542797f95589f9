/*
 * Holds the console's state and tells the registered listeners when it changes. Most setters
 * compare first and stay silent when nothing differs, then store the value before telling, so a
 * listener reads the new state. The exposure queue is wired back to the model: its changes reach
 * the same listeners, and each arming takes its settings from frameSettings().
 */
#include "console_model.h"

#include <algorithm>

namespace ostrel {

// Both callbacks capture this, which stays valid because the model cannot be copied.
ConsoleModel::ConsoleModel() {
    exposure.setOnChange([this] { tell([](ConsoleModelListener& l) { l.exposureChanged(); }); });
    exposure.setSettingsSource([this] { return frameSettings(); });
}

ConsoleModel::~ConsoleModel() {
    exposure.setOnChange(nullptr);
}

// Adding a listener twice keeps one entry, so it is told once per change and one removal is
// enough.
void ConsoleModel::addListener(ConsoleModelListener& listener) {
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
        listeners_.push_back(&listener);
    }
}

void ConsoleModel::removeListener(const ConsoleModelListener& listener) {
    std::erase(listeners_, &listener);
}

template <class Call>
void ConsoleModel::tell(Call call) {
    // A listener may add or remove listeners while it is told; those removed are not told any more.
    const std::vector<ConsoleModelListener*> listeners = listeners_;
    // The loop walks a copy, because changing listeners_ during a call could invalidate its
    // iterators. A listener added during the round is first told at the next change.
    for (ConsoleModelListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            call(*listener);
        }
    }
}

// There is no equality check here, unlike inputRegisterFields(): pages must refresh even when a
// command shows the same values again.
void ConsoleModel::showRegisterFields(Register shown, const RegisterFields& fields) {
    registerFields_ = fields;
    tell([shown](ConsoleModelListener& l) { l.registerFieldsChanged(shown); });
}

void ConsoleModel::inputRegisterFields(Register changed, const RegisterFields& fields) {
    if (fields == registerFields_) {
        return;
    }
    registerFields_ = fields;
    tell([changed](ConsoleModelListener& l) { l.registerFieldsChanged(changed); });
}

void ConsoleModel::setAcquisitionSettings(const AcquisitionSettings& settings) {
    if (settings == acquisition_) {
        return;
    }
    acquisition_ = settings;
    tell([](ConsoleModelListener& l) { l.acquisitionSettingsChanged(); });
}

void ConsoleModel::setDisplayAdjustments(const DisplayAdjustments& adjustments) {
    if (adjustments == display_) {
        return;
    }
    display_ = adjustments;
    tell([](ConsoleModelListener& l) { l.displayAdjustmentsChanged(); });
}

void ConsoleModel::setExam(std::optional<ExamRecord> exam) {
    if (exam == exam_) {
        return;
    }
    exam_ = std::move(exam);
    tell([](ConsoleModelListener& listener) { listener.examChanged(); });
}

void ConsoleModel::setFramesPerCapture(int frames) {
    // Clamped before the comparison, so 0 while the count is already 1 changes nothing and tells
    // nobody.
    frames = std::max(frames, 1);
    if (frames == framesPerCapture_) {
        return;
    }
    framesPerCapture_ = frames;
    tell([](ConsoleModelListener& l) { l.framesPerCaptureChanged(); });
}

// Returns copies, so later edits do not reach a frame already armed. The full-load switch and the
// normalization are not part of them.
FrameSettings ConsoleModel::frameSettings() const {
    return {.pattern = registerFields_.readyCommand.CaptureMemoryTest != 0,
            .gainCorrection = acquisition_.gainCorrection,
            .offsetCorrection = acquisition_.offsetCorrection,
            .bpmCorrection = acquisition_.badPixelCorrection,
            .gFilter = acquisition_.gFilter,
            .rotationIndex = acquisition_.rotationIndex,
            .imageFolder = acquisition_.imageFolder,
            .fileName = acquisition_.fileName,
            .display = display_,
            .exam = exam_};
}

}  // namespace ostrel
