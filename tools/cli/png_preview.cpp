#include "png_preview.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "file_io.h"
#include "frame_geometry.h"

namespace ostrel::cli {

std::vector<std::uint8_t> previewPicture(std::span<const std::uint16_t> frame, const view::DisplaySettings& settings) {
    if (frame.size() < kFramePixels) {
        return {};
    }
    std::vector<std::uint8_t> display(kDisplayFrameBytes);
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(frame.data()), kRawFrameBytes);
    if (view::BuildDisplayFrame(raw, display, kWholeFrameBand, settings) != view::BuildStatus::Built) {
        return {};
    }
    // The three bytes of a display pixel are equal; one is the grey level.
    std::vector<std::uint8_t> grey(kFramePixels);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        grey[i] = display[3 * i];
    }
    return grey;
}

bool writePngPreview(const std::filesystem::path& file, std::span<const std::uint8_t> picture) {
    if (picture.size() != kFramePixels) {
        return false;
    }
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return false;
    }
    for (int row = 0; row < kFrameHeight; ++row) {
        std::memcpy(image.scanLine(row), picture.data() + std::size_t{kFrameWidth} * row, kFrameWidth);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
                                              static_cast<std::size_t>(encoded.size()));
    return platform::writeFileAtomically(file, bytes);
}

bool isPngPath(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

}  // namespace ostrel::cli
