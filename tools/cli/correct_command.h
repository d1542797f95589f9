#pragma once
// `ostrel-cli correct`: frames corrected with a calibration folder, as the console corrects and saves them.
#include <filesystem>
#include <string>
#include <vector>

#include "image_file.h"
#include "tool_output.h"

namespace ostrel::cli {

struct CorrectOptions {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path calibrationFolder;
    std::filesystem::path outputFolder;
    bool gain = true;       // --no-gain clears the console's Gain Correction box
    bool offset = true;     // --no-offset clears Offset Correction
    bool badPixels = true;  // --no-bpm clears BPM Correction
    bool gFilter = false;   // --gfilter
    int rotationDegrees = 0;
    bool interpolate = false;  // --interpolate: gain between the two bright levels around the frame's dose level
    bool linear = false;       // --linear: the linear image (no post-processing) instead of the saved frame
    // Raw by default: byte for byte the console's saved file. TIFF and DICOM carry the write options.
    image_files::WriteOptions write;
};

// The output file of one input: OUTDIR/<input file name>, with the extension of the output format when the input's
// own extension names another format (x.tif corrected to raw gives x.raw).
std::filesystem::path outputPathFor(const std::filesystem::path& input, const std::filesystem::path& outputFolder,
                                    image_files::ImageFormat format);

// Corrects every input; a failed input gets one error line and no output, and the others go on.
int runCorrect(const CorrectOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
