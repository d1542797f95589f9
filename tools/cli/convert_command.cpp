/*
 * Converts one frame file into the form named by the output's extension. A PNG is made from a
 * preview picture built with the display settings, while the other formats pass the pixels to
 * writeImageFile as they were read. The output type, the folder and a clash with the input are
 * checked before the input is read. Each failure prints one line and returns kExitFailed.
 */
#include "convert_command.h"

#include "frame_geometry.h"
#include "frame_reading.h"
#include "output_folder.h"
#include "png_preview.h"

namespace ostrel::cli {

int runConvert(const ConvertOptions& options, const ToolOutput& output) {
    const bool png = isPngPath(options.output);
    const std::optional<image_files::ImageFormat> format = image_files::formatForExtension(options.output);
    // Past this check format holds a value whenever png is false, which the *format further down
    // depends on.
    if (!png && !format) {
        output.error(options.output.string(), "unknown output type (expected .raw, .tif, .tiff, .dcm or .png)");
        return kExitFailed;
    }
    const std::filesystem::path folder =
        options.output.parent_path().empty() ? std::filesystem::path(".") : options.output.parent_path();
    if (const auto problem = outputFolderProblem(folder)) {
        output.error(folder.string(), *problem);
        return kExitFailed;
    }
    // Writing would otherwise overwrite the source, for example when scan.raw is converted to
    // ./scan.raw.
    if (sameFile(options.input, options.output)) {
        output.error(options.output.string(), "the output would replace the input itself");
        return kExitFailed;
    }
    const FrameRead frame = readFrame(options.input);
    if (!frame.ok()) {
        output.error(options.input.string(), frame.error);
        return kExitFailed;
    }
    if (png) {
        // An end equal to the frame size is still accepted: with 3072 columns, column1 may be 3072
        // but not 3073.
        if (const auto& crop = options.preview.crop;
            crop && (crop->column1 > kFrameWidth || crop->row1 > kFrameHeight)) {
            output.error(options.output.string(), "the crop reaches outside the 3072 x 3072 frame");
            return kExitFailed;
        }
        const PreviewPicture picture = previewPicture(frame.pixels, options.display, options.preview);
        // An empty picture is reported like a failed write and does not reach writePngPreview.
        if (picture.empty() || !writePngPreview(options.output, picture)) {
            output.error(options.output.string(), "the PNG preview could not be written");
            return kExitFailed;
        }
        return kExitOk;
    }
    image_files::WriteOptions write = options.write;
    write.format = *format;
    const image_files::FileResult result = image_files::writeImageFile(options.output, frame.pixels, write);
    if (!result) {
        output.error(options.output.string(), result.message);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace ostrel::cli
