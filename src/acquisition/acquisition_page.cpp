#include "acquisition_page.h"

#include <QAbstractButton>

#include "control_ids.h"

namespace ostrel {

CAcquisition::CAcquisition(ConsoleContext& ctx, DisplayOperations& display, QWidget* parent)
    : TemplateWidget(TemplateId::Acquisition, parent), ctx_(ctx), commands_(ctx, frames_, display) {
    ctx_.attachControls(ControlsOf::Acquisition, controls());

    using Commands = acquisition::AcquisitionCommands;
    const std::pair<AcquisitionId, void (Commands::*)()> buttons[] = {
        {AcquisitionId::Acquisition, &Commands::Acquisition},
        {AcquisitionId::Reset, &Commands::Reset},
        {AcquisitionId::Browse, &Commands::Browse},
        {AcquisitionId::NormalizationButton, &Commands::Normalization},
    };
    for (const auto& [buttonId, command] : buttons) {
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
    const std::pair<AcquisitionId, int> rotations[] = {{AcquisitionId::Rotate0, 0},
                                                       {AcquisitionId::Rotate90, 1},
                                                       {AcquisitionId::Rotate180, 2},
                                                       {AcquisitionId::Rotate270, 3}};
    for (const auto& [radioId, index] : rotations) {
        if (auto* radio = controlAs<QAbstractButton>(radioId)) {
            connect(radio, &QAbstractButton::clicked, this,
                    [this, index = index] { commands_.setRotationIndex(index); });
        }
    }
}

CAcquisition::~CAcquisition() {
    ctx_.detachControls(ControlsOf::Acquisition, controls());
}

}  // namespace ostrel
