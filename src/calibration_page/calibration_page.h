#pragma once
// The Calibration page: the widgets of template 131 with its buttons and trackbar releases forwarded to
// CalibrationCommands.
#include <QSet>
#include <cstdint>
#include <vector>

#include "calibration_commands.h"
#include "console_context.h"
#include "display_operations.h"
#include "template_widget.h"

class QAbstractSlider;

namespace ostrel {

class CCalibration : public TemplateWidget {
    Q_OBJECT
public:
    // displayFrame: the console's DisplayFrame buffer, which Save BMP writes.
    CCalibration(ConsoleContext& ctx, DisplayOperations& display, const std::vector<std::uint8_t>& displayFrame,
                 QWidget* parent = nullptr);
    ~CCalibration() override;

    // Loads the bright list, writes Setting.ini and sets up the trackbars; the console calls it right after
    // creating the page.
    void initialisePage() { commands_.initialisePage(); }

    calibration::CalibrationCommands& commands() { return commands_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TrackbarHandler = void (calibration::CalibrationCommands::*)();
    // The release handler of a trackbar; nullptr for any other object.
    TrackbarHandler handlerOf(const QObject* trackbar) const;
    void runLater(TrackbarHandler handler);
    void stepTriggered(QAbstractSlider* slider);

    ConsoleContext& ctx_;
    calibration::CalibrationCommands commands_;
    QSet<const QAbstractSlider*> mouseHeld_;  // trackbars with a mouse button down on them
    QSet<const QAbstractSlider*> resetting_;  // trackbars double-clicked back to 0, button not yet up
};

}  // namespace ostrel
