/*
 * Renders a frame to 8-bit grey and stores such a picture as PNG. previewPicture settles the
 * rectangle first, then the grey mapping, and only then builds the lookup table that each pixel
 * goes through. writePngPreview encodes in memory and touches the file last, so a failed encoding
 * leaves it alone. An empty picture signals a failed rendering, and the writer refuses it.
 */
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

PreviewPicture previewPicture(std::span<const std::uint16_t> frame, const view::DisplaySettings& settings,
                              const PreviewView& view) {
    if (frame.size() < kFramePixels) {
        return {};
    }
    const view::PanelRect rect = view.crop.value_or(view::PanelRect{0, 0, kFrameWidth, kFrameHeight});
    // The end column and row are exclusive: columns 10 to 20 make a picture 10 wide, and an end
    // equal to the frame's size is still inside.
    if (rect.column0 < 0 || rect.row0 < 0 || rect.column1 > kFrameWidth || rect.row1 > kFrameHeight ||
        rect.column0 >= rect.column1 || rect.row0 >= rect.row1) {
        return {};
    }
    view::GreyMapping mapping = view.mapping;
    if (view.percentileWindow) {
        const auto statistics = view::statisticsOf(frame, rect);
        if (!statistics) {
            return {};
        }
        // The window comes from the chosen rectangle alone and replaces the caller's; it must be
        // set before the table below is built from the mapping.
        mapping.window = view::percentileWindow(*statistics);
    }
    // The display rule by table gives BuildDisplayFrame's bytes; a crop needs only its own pixels.
    const view::GreyLevels levels(settings, mapping);
    PreviewPicture picture;
    picture.width = rect.column1 - rect.column0;
    picture.height = rect.row1 - rect.row0;
    picture.grey.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    std::uint8_t* out = picture.grey.data();
    for (int row = rect.row0; row < rect.row1; ++row) {
        const std::uint16_t* line = frame.data() + std::size_t{kFrameWidth} * static_cast<std::size_t>(row);
        for (int column = rect.column0; column < rect.column1; ++column) {
            *out++ = levels[line[column]];
        }
    }
    return picture;
}

bool writePngPreview(const std::filesystem::path& file, const PreviewPicture& picture) {
    // The copy below trusts these sizes, so a buffer that does not match them would be read past
    // its end.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.grey.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        return false;
    }
    QImage image(picture.width, picture.height, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return false;
    }
    for (int row = 0; row < picture.height; ++row) {
        // Copied row by row because QImage pads each line to a multiple of four bytes: a width of
        // 101 takes 104 bytes per line.
        std::memcpy(image.scanLine(row), picture.grey.data() + std::size_t(picture.width) * row,
                    static_cast<std::size_t>(picture.width));
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return false;
    }
    // Only a view of the encoded bytes, so the array must stay unchanged until the write is done.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
                                              static_cast<std::size_t>(encoded.size()));
    return platform::writeFileAtomically(file, bytes);
}

bool isPngPath(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The unsigned parameter matters: tolower is undefined for the negative values a plain char
    // can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

}  // namespace ostrel::cli
