/*
 * Wires the Setting page together: attaches its controls to the console context, puts validators
 * on the register edits and maps button clicks to SettingCommands methods.
 */
#include "setting_page.h"

#include <QAbstractButton>

#include "control_ids.h"
#include "field_validator.h"

namespace ostrel {

CSetting::CSetting(ConsoleContext& ctx, QWidget* parent)
    : TemplateWidget(TemplateId::Setting, parent), ctx_(ctx), commands_(ctx) {
    ctx_.attachControls(ControlsOf::Setting, controls());
    registers::installRegisterFieldValidators(*this);

    const std::pair<SettingId, void (registers::SettingCommands::*)()> buttons[] = {
        {SettingId::Connect, &registers::SettingCommands::connect},
        {SettingId::Disconnect, &registers::SettingCommands::disconnect},
        {SettingId::Reset, &registers::SettingCommands::reset},
        {SettingId::SetNetwork, &registers::SettingCommands::setNetwork},
        {SettingId::Initial, &registers::SettingCommands::Initial},
    };
    // Each lambda copies the member pointer, since the table is gone when the constructor returns;
    // a button id with no widget is skipped.
    for (const auto& [buttonId, command] : buttons) {
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
}

// Runs before the base class is destroyed, so controls() can still be used to detach.
CSetting::~CSetting() {
    ctx_.detachControls(ControlsOf::Setting, controls());
}

}  // namespace ostrel
