// Fuzz entry for the frame file readers. Input: byte 0 picks the format (raw, TIFF, DICOM), bytes 1 and 2 the
// frame's width and height (1 to 64 each), the rest is the file. Aborts if a reader reports success for a raw file
// of the wrong size, fails one of the right size, or writes outside the frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "image_file.h"

namespace {

using ostrel::fuzz::require;
namespace files = ostrel::image_files;

constexpr std::size_t kGuardPixels = 64;
constexpr std::uint16_t kGuard = 0xA55A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    static const files::ImageFormat kFormats[] = {files::ImageFormat::Raw, files::ImageFormat::Tiff,
                                                  files::ImageFormat::Dicom};
    static const char* const kNames[] = {"frame.raw", "frame.tif", "frame.dcm"};
    const std::size_t pick = data[0] % 3;
    files::ReadOptions options;
    options.format = kFormats[pick];
    options.shape = {1 + data[1] % 64, 1 + data[2] % 64};

    const auto file = ostrel::fuzz::ScratchFolder::path() / kNames[pick];
    const std::span<const std::uint8_t> content(data + 3, size - 3);
    ostrel::fuzz::writeInput(file, content);

    std::vector<std::uint16_t> memory(options.shape.pixels() + kGuardPixels, kGuard);
    const std::span<std::uint16_t> frame = std::span(memory).first(options.shape.pixels());
    const files::FileResult result = files::readImageFile(file, frame, options);
    require(result.ok == result.message.empty());
    if (options.format == files::ImageFormat::Raw) {
        require(result.ok == (content.size() == frame.size_bytes()));
        if (result.ok) {
            for (std::size_t i = 0; i < frame.size(); ++i) {
                require(frame[i] == (content[2 * i] | content[2 * i + 1] << 8));
            }
        }
    }
    require(std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(frame.size()), memory.end(),
                        [](std::uint16_t v) { return v == kGuard; }));
    return 0;
}
