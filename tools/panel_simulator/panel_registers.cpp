/*
 * Holds the panel's register words and works out from them what a ready command reads out.
 * frameRequestFor picks the kind of frame; for an exposure, exposureSignal scales the dose by the
 * period that exposurePeriod decodes from the GateTiming word.
 */
#include "panel_registers.h"

#include <cmath>

#include "register_words.h"

namespace ostrel::sim {

std::array<std::uint32_t, 9> PanelWords::reportOrder() const {
    return {GateMode, GateTimingValue, GateTiming, ReadyTiming, ELTiming, ChargeTiming, ReadyCommand, IRCustom, Option};
}

// ReadyCommand is not among the eight and keeps its value, so w[6] is IRCustom here, while index 6
// of the report is ReadyCommand.
void PanelWords::applySetConfig(const std::array<std::uint32_t, 8>& w) {
    GateMode = w[0];
    GateTimingValue = w[1];
    GateTiming = w[2];
    ReadyTiming = w[3];
    ELTiming = w[4];
    ChargeTiming = w[5];
    IRCustom = w[6];
    Option = w[7];
}

PanelWords defaultPanelWords() {
    PanelWords w;
    w.GateMode = kFactoryRegisterWords.GateMode;
    w.GateTimingValue = kFactoryRegisterWords.GateTimingValue;
    w.GateTiming = kFactoryRegisterWords.GateTiming;
    w.ReadyTiming = kFactoryRegisterWords.ReadyTiming;
    w.ELTiming = kFactoryRegisterWords.ELTiming;
    w.ChargeTiming = kFactoryRegisterWords.ChargeTiming;
    w.ReadyCommand = kFactoryRegisterWords.ReadyCommand;
    w.IRCustom = kFactoryRegisterWords.IRCustom;
    w.Option = 0;
    return w;
}

std::int32_t exposurePeriod(std::uint32_t gateTimingWord) {
    GateTimingFields f{};
    if (gateTimingWord == OSTREL_ENCODE) {
        return 0;  // not a decodable word
    }
    OSTREL_ChangeToGateTiming(&f, gateTimingWord);
    return f.EXPPER;
}

double exposureSignal(std::uint32_t gateTimingWord, double doseAdu) {
    const std::int32_t reference = exposurePeriod(kFactoryRegisterWords.GateTiming);
    const std::int32_t expper = exposurePeriod(gateTimingWord);
    // The reference is the divisor, so it is checked too. A NaN dose would slip past the <= 0.0
    // test, hence isfinite. Twice the default period turns a dose of 8000 into 16000.
    if (expper <= 0 || reference <= 0 || !std::isfinite(doseAdu) || doseAdu <= 0.0) {
        return 0.0;
    }
    return doseAdu * static_cast<double>(expper) / static_cast<double>(reference);
}

FrameRequest frameRequestFor(const PanelWords& words, const ReadyCommandFields& ready, Scene scene, double doseAdu,
                             std::uint64_t seed, std::uint64_t frameIndex) {
    FrameRequest r;
    r.seed = seed;
    r.frameIndex = frameIndex;
    r.scene = scene;
    // The dark bit wins: Option 0x40 together with CaptureMemoryTest 1 gives a dark frame.
    if (words.Option & kOptionDarkBit) {
        r.kind = FrameKind::Dark;
        r.signalAdu = 0.0;
    } else if (ready.CaptureMemoryTest == 1) {
        r.kind = FrameKind::Pattern;
        r.signalAdu = 0.0;
    } else {
        r.kind = FrameKind::Exposure;
        r.signalAdu = exposureSignal(words.GateTiming, doseAdu);
    }
    return r;
}

}  // namespace ostrel::sim
