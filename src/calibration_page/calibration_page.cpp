#include "calibration_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QSlider>

#include "control_ids.h"

namespace ostrel {

CCalibration::CCalibration(ConsoleContext& ctx, DisplayOperations& display,
                           const std::vector<std::uint8_t>& displayFrame, QWidget* parent)
    : TemplateWidget(TemplateId::Calibration, parent), ctx_(ctx), commands_(ctx, display, displayFrame) {
    ctx_.attachControls(ControlsOf::Calibration, controls());

    // The bright list model keeps the order; the box shows it as it is.
    if (auto* list = controlAs<QListWidget>(CalibrationId::BrightList)) {
        list->setSortingEnabled(false);
    }

    using Commands = calibration::CalibrationCommands;
    const std::pair<CalibrationId, void (Commands::*)()> buttons[] = {
        {CalibrationId::GetBright, &Commands::GetBright},
        {CalibrationId::GetDark, &Commands::GetDark},
        {CalibrationId::DeleteBright, &Commands::DeleteSelectedBrightFile},
        {CalibrationId::BpmGenerate, &Commands::GenerateBadPixelMap},
        {CalibrationId::SaveBmp, &Commands::SaveDisplayBmp},
    };
    for (const auto& [buttonId, command] : buttons) {
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
    // A trackbar reports the release of the mouse after a click or a drag; keyboard moves are taken at the
    // next release.
    for (CalibrationId trackbar : {CalibrationId::BrightControl, CalibrationId::ContrastControl}) {
        if (auto* slider = controlAs<QSlider>(trackbar)) {
            slider->installEventFilter(this);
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

bool CCalibration::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The slider takes its final position from this release first; the handler runs right after.
        void (calibration::CalibrationCommands::*handler)() = nullptr;
        if (watched == control(CalibrationId::BrightControl)) {
            handler = &calibration::CalibrationCommands::BrightControlReleased;
        } else if (watched == control(CalibrationId::ContrastControl)) {
            handler = &calibration::CalibrationCommands::ContrastControlReleased;
        }
        if (handler != nullptr) {
            QMetaObject::invokeMethod(
                this, [this, handler] { (commands_.*handler)(); }, Qt::QueuedConnection);
        }
    }
    return TemplateWidget::eventFilter(watched, event);
}

}  // namespace ostrel
