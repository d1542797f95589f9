#include "console_event_targets.h"

#include "context_codec.h"
#include "control_ids.h"

namespace ostrel {

using registers::ContextCodec;
using registers::Register;

ConsoleEventTargets::ConsoleEventTargets(ConsoleContext& ctx, DisplayOperations& display)
    : ctx_(ctx), display_(display) {}

void ConsoleEventTargets::showReceiveProgress(std::int32_t received, std::int32_t total) {
    if (acquisition_ != nullptr) {
        acquisition_->commands().ShowReceiveProgress(received, total);
    }
}

void ConsoleEventTargets::showReadyCommandIdle() {
    ContextCodec codec(ctx_);
    ReadyCommandFields fields = codec->ReadReadyCommand();
    fields.ReadyToStart = 0;
    codec->ShowReadyCommand(fields);
}

bool ConsoleEventTargets::fullLoadImage() const {
    return ctx_.acquisitionControls != nullptr && ctx_.acquisitionControls->isChecked(id(AcquisitionId::FullLoadImage));
}

std::span<std::uint8_t> ConsoleEventTargets::rawFrameBuffer() {
    if (acquisition_ == nullptr) {
        return {};
    }
    return acquisition_->frames().raw;
}

bool ConsoleEventTargets::correctAcquiredFrame() {
    // The correction chain is not part of the console yet: the frame is shown as received.
    return true;
}

void ConsoleEventTargets::storeBrightFrame() {}

void ConsoleEventTargets::storeDarkFrame() {}

void ConsoleEventTargets::showRegisterReport(const StatusRecord& w) {
    ContextCodec codec(ctx_);
    codec->ShowRegisterWord(Register::GateMode, w.GateMode);
    codec->ShowRegisterWord(Register::GateTimingValue, w.GateTimingValue);
    codec->ShowRegisterWord(Register::GateTiming, w.GateTiming);
    codec->ShowRegisterWord(Register::ReadyTiming, w.ReadyTiming);
    codec->ShowRegisterWord(Register::ELTiming, w.ELTiming);
    codec->ShowRegisterWord(Register::ChargeTiming, w.ChargeTiming);
    codec->ShowRegisterWord(Register::Option, w.Option);
    codec->ShowRegisterWord(Register::ReadyCommand, w.ReadyCommand);
    codec->ShowRegisterWord(Register::IRCustom, w.IRCustom);
}

void ConsoleEventTargets::showGateMode(GateModeFields fields) {
    ContextCodec codec(ctx_);
    codec->ShowGateMode(fields);
}

}  // namespace ostrel
