/*
 * Runs the register buttons against the connected panel, where a negative unit id means there is
 * none. Reading only sends a request, and showing the defaults only fills the model from the
 * factory words. Writing is the one path that changes the panel's registers: it resets the unit,
 * collects the words, checks the EL values, shows the words and then sends them.
 */
#include "register_commands.h"

#include <cstdio>

#include "context_codec.h"

namespace ostrel::registers {

std::string writeRegisterDump(const RegisterWords& w) {
    char buffer[512];
    // Each word takes exactly eight hex digits, so 0x3E8 prints as 0x000003E8 and the text has the
    // same length for any values, well within the buffer.
    std::snprintf(buffer, sizeof buffer,
                  "Write Register\n======================================================\n"
                  "GATEMODE : 0x%08X\nGateTimeVal : 0x%08X\nGateTime : 0x%08X\nReadyTime : 0x%08X\n"
                  "ELTime : 0x%08X\nChargeTime : 0x%08X\nIRCustom : 0x%08X",
                  static_cast<unsigned>(w.GateMode), static_cast<unsigned>(w.GateTimingValue),
                  static_cast<unsigned>(w.GateTiming), static_cast<unsigned>(w.ReadyTiming),
                  static_cast<unsigned>(w.ELTiming), static_cast<unsigned>(w.ChargeTiming),
                  static_cast<unsigned>(w.IRCustom));
    return buffer;
}

RegisterCommands::RegisterCommands(ConsoleContext& ctx) : ctx_(ctx) {}

void RegisterCommands::readRegister() {
    if (ctx_.state.unitId < 0) {
        return;
    }
    // The answer arrives as a register report event.
    ctx_.link.requestConfig(ctx_.state.unitId);
}

void RegisterCommands::writeRegister() {
    if (ctx_.state.unitId < 0) {
        ctx_.log.addLog("Disconnected Status");
        return;
    }
    // The reset comes before the EL check, so a refused write has still reset the unit.
    ctx_.link.resetVision(ctx_.state.unitId);
    ctx_.log.addLog("Unit Reset");

    ContextCodec codec(ctx_);
    ELTimingFields el{};
    const RegisterWords words = codec->CollectRegisterWords(0, &el);
    // The pulse has to be shorter than its period: 99 in a period of 100 passes, 100 in 100 is
    // refused and no words are sent.
    if (el.ELPulseWidth >= el.ELPeriod) {
        ctx_.messages.messageBox(
            {"EL Value Error !", platform::CaptionSource::ApplicationTitle, platform::MessageIcon::Default});
        return;
    }
    ctx_.messages.messageBox(
        {writeRegisterDump(words), platform::CaptionSource::ExecutableName, platform::MessageIcon::None});
    ctx_.log.addLog("Write Register");
    codec->SendRegisterWords(ctx_.state.unitId, words);
}

void RegisterCommands::showDefaults() {
    if (ctx_.state.unitId < 0) {
        return;
    }
    // These words only go to the model; the panel keeps its registers until they are written.
    const RegisterWords& rs = ctx_.state.registerSet;
    ContextCodec codec(ctx_);
    codec->showRegisterWords(kDefaultRegisterOrder, rs);
    ctx_.log.addLog("Default Register");
}

}  // namespace ostrel::registers
