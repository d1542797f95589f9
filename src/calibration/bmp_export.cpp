/*
 * Builds a complete BMP file in memory, header first and pixels straight after, and passes it to
 * writeFileAtomically as one block. The pixel bytes are copied unchanged, so the frame must
 * already have the row order and channel order that the header promises.
 */
#include "bmp_export.h"

#include <cstring>
#include <vector>

#include "file_io.h"
#include "frame_geometry.h"

namespace ostrel::calibration {
namespace {

// Writes low byte first, as BMP requires, whatever the host's byte order; it also works at odd
// offsets.
void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF);
    }
}

}  // namespace

std::string bmpPathFor(std::string_view chosen) {
    constexpr std::string_view kEnding = ".bmp";
    if (chosen.ends_with(kEnding)) {
        chosen.remove_suffix(kEnding.size());
    }
    return std::string(chosen) + std::string(kEnding);
}

std::array<std::uint8_t, kBmpHeaderBytes> bmpHeader() {
    std::array<std::uint8_t, kBmpHeaderBytes> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], static_cast<std::uint32_t>(kBmpHeaderBytes + kDisplayFrameBytes));
    put32(&h[10], static_cast<std::uint32_t>(kBmpHeaderBytes));
    put32(&h[14], 40);
    put32(&h[18], static_cast<std::uint32_t>(kFrameWidth));
    // The cast wraps -3072 to 0xFFFFF400, stored as 00 F4 FF FF.
    put32(&h[22], static_cast<std::uint32_t>(-kFrameHeight));  // negative: rows stored top row first
    put16(&h[26], 1);
    put16(&h[28], 24);
    // Compression, image size, resolutions and colour counts stay 0.
    return h;
}

bool SaveDisplayBmp(const std::filesystem::path& hostPath, std::span<const std::uint8_t> displayFrame) {
    if (displayFrame.size() < kDisplayFrameBytes) {
        return false;
    }
    // One block so the file is replaced in one step.
    std::vector<std::uint8_t> file(kBmpHeaderBytes + kDisplayFrameBytes);
    const auto header = bmpHeader();
    std::memcpy(file.data(), header.data(), header.size());
    // BMP rows are padded to multiples of four bytes; 3072 * 3 = 9216 already is one, so no
    // padding is inserted.
    std::memcpy(file.data() + kBmpHeaderBytes, displayFrame.data(), kDisplayFrameBytes);
    return platform::writeFileAtomically(hostPath, file);
}

}  // namespace ostrel::calibration
