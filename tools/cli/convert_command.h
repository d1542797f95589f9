#pragma once
// `ostrel-cli convert`: one frame file into another form, each taken from its extension: raw, TIFF, DICOM, or an
// 8-bit PNG preview as the console's display shows the frame.
#include <filesystem>

#include "display_frame.h"
#include "image_file.h"
#include "png_preview.h"
#include "tool_output.h"

namespace ostrel::cli {

struct ConvertOptions {
    std::filesystem::path input;
    std::filesystem::path output;
    // Format, pitch and DICOM details; the format is replaced by the output's extension.
    image_files::WriteOptions write;
    view::DisplaySettings display;  // for .png: shift 7 as after a corrected frame, no offset, no contrast
    PreviewView preview;            // for .png: window, invert, crop
};

int runConvert(const ConvertOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
