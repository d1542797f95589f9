#pragma once
// The register words the simulated panel holds, and how they turn into a frame request.
//
// Exposure: the mean flat-field signal above offset is
//     signal = dose x EXPPER / EXPPER_default        (ADU, before gain and clamping)
// where EXPPER is the field of the GateTiming word held, EXPPER_default that of the factory default
// GateTiming word, and dose the signal at the default EXPPER (8000 ADU unless the control channel says
// otherwise). EXPPER 0 or below gives no signal; the pixels saturate at 16383.
#include <array>
#include <cstdint>

#include "frame_source.h"
#include "ostrel_module.h"

namespace ostrel::sim {

inline constexpr double kDefaultDoseAdu = 8000.0;
inline constexpr std::uint32_t kOptionDarkBit = 0x40;  // Option bit 6: read out without exposure

// The nine words in report order.
struct PanelWords {
    std::uint32_t GateMode = 0;
    std::uint32_t GateTimingValue = 0;
    std::uint32_t GateTiming = 0;
    std::uint32_t ReadyTiming = 0;
    std::uint32_t ELTiming = 0;
    std::uint32_t ChargeTiming = 0;
    std::uint32_t ReadyCommand = 0;
    std::uint32_t IRCustom = 0;
    std::uint32_t Option = 0;
    bool operator==(const PanelWords&) const = default;

    std::array<std::uint32_t, 9> reportOrder() const;
    // The eight words of a SetConfig, in its order (GateMode ... IRCustom, Option).
    void applySetConfig(const std::array<std::uint32_t, 8>& words);
};

// The factory defaults, Option 0.
PanelWords defaultPanelWords();

std::int32_t exposurePeriod(std::uint32_t gateTimingWord);
double exposureSignal(std::uint32_t gateTimingWord, double doseAdu);

// The frame a ready command with these fields asks for, given the words held.
FrameRequest frameRequestFor(const PanelWords& words, const ReadyCommandFields& ready, Scene scene, double doseAdu,
                             std::uint64_t seed, std::uint64_t frameIndex);

}  // namespace ostrel::sim
