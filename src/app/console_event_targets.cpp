/*
 * Turns connection, reception and register reports into changes on the console's pages. Register
 * fields go through a codec built for each call, while buttons and the progress bar are set
 * directly through their page's controls. No results are kept between calls, so each works on the
 * context as it then stands.
 */
#include "console_event_targets.h"

#include "context_codec.h"
#include "control_ids.h"
#include "receive_progress.h"

namespace ostrel {

using registers::ContextCodec;

// The context and the display are held by reference and must outlive this object.
ConsoleEventTargets::ConsoleEventTargets(ConsoleContext& ctx, DisplayOperations& display,
                                         std::function<std::span<std::uint16_t>()> rawFrame)
    : ctx_(ctx), display_(display), rawFrame_(std::move(rawFrame)) {}

void ConsoleEventTargets::showReceiveProgress(std::int32_t received, std::int32_t total) {
    acquisition::ShowReceiveProgress(ctx_.acquisitionControls(), received, total);
}

void ConsoleEventTargets::showReadyCommandIdle() {
    ContextCodec codec(ctx_);
    // Read first and written back whole, so the other fields keep the values they were read with.
    ReadyCommandFields fields = codec->ReadReadyCommand();
    fields.ReadyToStart = 0;
    codec->ShowReadyCommand(fields);
}

bool ConsoleEventTargets::fullLoadImage() const {
    return ctx_.state.model.acquisitionSettings().fullLoadImage;
}

void ConsoleEventTargets::showConnected() {
    for (ConsoleId control : {ConsoleId::WriteRegister, ConsoleId::ReadRegister, ConsoleId::Default, ConsoleId::Admin,
                              ConsoleId::SaveValue, ConsoleId::LoadValue}) {
        ctx_.consoleControls().setEnabled(id(control), true);
    }
}

void ConsoleEventTargets::showConnectFailed() {
    ControlAccess& setting = ctx_.settingControls();
    for (SettingId control : {SettingId::PanelAddress, SettingId::Port, SettingId::Connect}) {
        setting.setEnabled(id(control), true);
    }
    // These are greyed out while the address, port and Connect stay usable for another try.
    for (SettingId control : {SettingId::Disconnect, SettingId::Reset, SettingId::SetNetwork}) {
        setting.setEnabled(id(control), false);
    }
}

void ConsoleEventTargets::showDisconnected() {
    ControlAccess& setting = ctx_.settingControls();
    for (SettingId control : {SettingId::PanelAddress, SettingId::Port, SettingId::Connect}) {
        setting.setEnabled(id(control), true);
    }
    // Back to 0, so an image cut off partway leaves no partial bar.
    ctx_.acquisitionControls().setValue(id(AcquisitionId::Progress), 0);
}

void ConsoleEventTargets::showRegisterReport(const StatusRecord& w) {
    ContextCodec codec(ctx_);
    codec->showRegisterWords(registers::kReportOrder, w);
}

void ConsoleEventTargets::showGateMode(GateModeFields fields) {
    ContextCodec codec(ctx_);
    codec->ShowGateMode(fields);
}

}  // namespace ostrel
