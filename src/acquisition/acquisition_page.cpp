#include "acquisition_page.h"

#include <QAbstractButton>
#include <QLabel>

#include "control_ids.h"
#include "fitting_font.h"

namespace ostrel {

namespace {
// The time label in every digit, so that no time of day is cut whatever the face's digit widths.
QStringList everyDigitTimeText() {
    QStringList texts;
    for (char digit = '0'; digit <= '9'; ++digit) {
        QString text = QStringLiteral("00/00/0000 00:00:00");
        text.replace(QLatin1Char('0'), QLatin1Char(digit));
        texts << text;
    }
    return texts;
}
}  // namespace

CAcquisition::CAcquisition(ConsoleContext& ctx, DisplayOperations& display, acquisition::FrameBuffers& picture,
                           QWidget* parent)
    : TemplateWidget(TemplateId::Acquisition, parent), ctx_(ctx), frames_(picture), commands_(ctx, frames_, display) {
    ctx_.attachControls(ControlsOf::Acquisition, controls());
    if (auto* time = controlAs<QLabel>(AcquisitionId::AcquisitionTime)) {
        time->setFont(fontFittingTexts(*time, everyDigitTimeText()));
    }

    using Commands = acquisition::AcquisitionCommands;
    const std::pair<AcquisitionId, void (Commands::*)()> buttons[] = {
        {AcquisitionId::Acquisition, &Commands::acquisition},
        {AcquisitionId::Reset, &Commands::reset},
        {AcquisitionId::Browse, &Commands::browse},
        {AcquisitionId::NormalizationButton, &Commands::Normalization},
    };
    for (const auto& [buttonId, command] : buttons) {
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
    // The rotation radio buttons, like every switch of the page, reach the model through its binding.
}

CAcquisition::~CAcquisition() {
    ctx_.detachControls(ControlsOf::Acquisition, controls());
}

}  // namespace ostrel
