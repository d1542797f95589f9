#include "calibration_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>

#include "calibration_settings.h"
#include "control_ids.h"

namespace ostrel {

CCalibration::CCalibration(ConsoleContext& ctx, DisplayOperations& display,
                           const std::vector<std::uint8_t>& displayFrame, QWidget* parent)
    : TemplateWidget(TemplateId::Calibration, parent), ctx_(ctx), commands_(ctx, display, displayFrame) {
    // Before the model is bound: the box must be able to show the model's value.
    controls().setRange(id(CalibrationId::FramesPerCapture), platform::kMinFramesPerCapture,
                        platform::kMaxFramesPerCapture);
    ctx_.attachControls(ControlsOf::Calibration, controls());

    // The bright list model keeps the order; the box shows it as it is.
    if (auto* list = controlAs<QListWidget>(CalibrationId::BrightList)) {
        list->setSortingEnabled(false);
    }

    using Commands = calibration::CalibrationCommands;
    const std::pair<CalibrationId, void (Commands::*)()> buttons[] = {
        {CalibrationId::GetBright, &Commands::getBright},
        {CalibrationId::GetDark, &Commands::getDark},
        {CalibrationId::DeleteBright, &Commands::deleteSelectedBrightFile},
        {CalibrationId::BpmGenerate, &Commands::GenerateBadPixelMap},
        {CalibrationId::SaveBmp, &Commands::SaveDisplayBmp},
    };
    for (const auto& [buttonId, command] : buttons) {
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
    // A trackbar runs its handler when it releases the mouse after a click or a drag, and after every key or
    // wheel step that moves it.
    for (CalibrationId trackbar : {CalibrationId::BrightControl, CalibrationId::ContrastControl}) {
        if (auto* slider = controlAs<QSlider>(trackbar)) {
            slider->installEventFilter(this);
            connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider](int) { stepTriggered(slider); });
        }
    }
    commands_.setBusyIndicator([](bool busy) {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
}

CCalibration::~CCalibration() {
    ctx_.detachControls(ControlsOf::Calibration, controls());
}

CCalibration::TrackbarHandler CCalibration::handlerOf(const QObject* trackbar) const {
    if (trackbar == control(CalibrationId::BrightControl)) {
        return &calibration::CalibrationCommands::brightControlReleased;
    }
    if (trackbar == control(CalibrationId::ContrastControl)) {
        return &calibration::CalibrationCommands::contrastControlReleased;
    }
    return nullptr;
}

void CCalibration::runLater(TrackbarHandler handler) {
    // After the slider has taken its new position from the event that moved it.
    QMetaObject::invokeMethod(
        this, [this, handler] { (commands_.*handler)(); }, Qt::QueuedConnection);
}

void CCalibration::stepTriggered(QAbstractSlider* slider) {
    if (resetting_.contains(slider)) {
        // Held at 0 after a double click until the button is up: neither the drag nor a held click moves it on.
        slider->setSliderPosition(0);
        return;
    }
    // A key or the wheel: the action comes before the slider takes its new value. A click beside the thumb and a
    // drag also step the slider, but with a button held; their release runs the handler once.
    if (mouseHeld_.contains(slider)) {
        return;
    }
    const TrackbarHandler handler = handlerOf(slider);
    if (handler == nullptr) {
        return;
    }
    const int before = slider->value();
    QPointer<QAbstractSlider> watched(slider);
    QMetaObject::invokeMethod(
        this,
        [this, watched, before, handler] {
            if (watched != nullptr && watched->value() != before) {
                (commands_.*handler)();
            }
        },
        Qt::QueuedConnection);
}

bool CCalibration::eventFilter(QObject* watched, QEvent* event) {
    const TrackbarHandler handler = handlerOf(watched);
    if (handler == nullptr) {
        return TemplateWidget::eventFilter(watched, event);
    }
    auto* slider = static_cast<QAbstractSlider*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            resetting_.remove(slider);
            mouseHeld_.insert(slider);
            break;
        case QEvent::MouseButtonDblClick:
            // Back to exactly no brightening or contrast, at once; the release that follows adds nothing.
            mouseHeld_.remove(slider);
            resetting_.insert(slider);
            slider->setValue(0);
            runLater(handler);
            return true;
        case QEvent::MouseButtonRelease:
            // The slider takes its final position from this release first; the handler runs right after.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                mouseHeld_.remove(slider);
                if (!resetting_.remove(slider)) {
                    runLater(handler);
                }
            }
            break;
        case QEvent::KeyPress:
        case QEvent::Wheel:
            resetting_.remove(slider);
            break;
        default:
            break;
    }
    return TemplateWidget::eventFilter(watched, event);
}

}  // namespace ostrel
