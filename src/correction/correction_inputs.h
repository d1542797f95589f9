#pragma once
// What the correction chain reads from the Acquisition page besides its controls.
#include <cstdint>
#include <span>
#include <string>

namespace ostrel::correction {

class CorrectionInputs {
public:
    virtual ~CorrectionInputs() = default;
    // The page's bright and dark reference buffers (kFrameBufferBytes each; empty while the page does not exist).
    virtual std::span<std::uint8_t> brightReference() = 0;
    virtual std::span<std::uint8_t> darkReference() = 0;
    // ImageFolder, with its closing separator.
    virtual std::string imageFolder() const = 0;
    // 0 .. 3 quarter turns, from the rotation radio buttons.
    virtual int rotationIndex() const = 0;
};

}  // namespace ostrel::correction
