#pragma once
// The grey level of the console's picture for each raw value, and the pixel loop that turns raw pixels into the
// picture's bytes. Standard library only; the picture itself (bands, buffers) is built in view.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel::image_correction {

struct DisplaySettings {
    int normalizationShift = 7;      // raw values are divided by 2 to this power; a negative shift counts as 0
    std::int32_t brightValue = 0;    // offset; when non-zero the sum is held to 0 .. (256 << shift) - 1 (at most 65535)
    std::int32_t contrastValue = 0;  // percent around 128; when non-zero the result is held to 0 .. 255
};

// The grey level of one raw value: offset, shift, contrast, then the low eight bits.
std::uint8_t displayLevel(std::uint16_t raw, const DisplaySettings& settings);

// DisplayLevel for every raw value, so a frame is converted by lookup.
class DisplayTable {
public:
    explicit DisplayTable(const DisplaySettings& settings);
    std::uint8_t operator[](std::uint16_t raw) const { return levels_[raw]; }

private:
    std::array<std::uint8_t, 65536> levels_;
};

// The kernels convertToGrey chooses from (cpu_dispatch.h); exposed so tests can hold each one to the table.
enum class DisplayKernel { Table, Avx2, Avx512 };
bool displayKernelSupported(DisplayKernel kernel);
// The widest kernel this processor runs.
DisplayKernel fastestDisplayKernel();

// Writes three equal bytes per pixel, the grey level of each of `pixels` raw pixels (low byte first). Computed 32
// pixels at a time with AVX-512 or 16 at a time with AVX2 (contrast -100 .. 100), otherwise by table lookup; an
// unsupported kernel, or a contrast outside -100 .. 100, falls back to the table. Every kernel gives the same bytes.
void convertToGrey(const std::uint8_t* raw, std::uint8_t* display, std::size_t pixels, const DisplaySettings& settings,
                   DisplayKernel kernel);
// The same through a prepared table (the portable path).
void convertToGrey(const std::uint8_t* raw, std::uint8_t* display, std::size_t pixels, const DisplayTable& table);

}  // namespace ostrel::image_correction
