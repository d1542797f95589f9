/*
 * Averages a series of frames into one image file. The output's format and folder are checked
 * first, then each input is read and added to a running sum, and the mean is computed and written
 * after the last input. A failing input therefore ends the run before the output is opened.
 */
#include "average_command.h"

#include "frame_average.h"
#include "frame_geometry.h"
#include "frame_reading.h"
#include "image_file.h"
#include "output_folder.h"

namespace ostrel::cli {

int runAverage(const AverageOptions& options, const ToolOutput& output) {
    // An extension that formatForExtension does not know counts as raw, so a name without any
    // extension gives a raw file.
    const image_files::ImageFormat format =
        image_files::formatForExtension(options.output).value_or(image_files::ImageFormat::Raw);
    if (format == image_files::ImageFormat::Dicom) {
        output.error(options.output.string(), "the mean is written as raw or TIFF, not DICOM");
        return kExitUsage;
    }
    // A bare file name has an empty parent path; for mean.raw the folder checked is the current
    // one.
    const std::filesystem::path folder =
        options.output.parent_path().empty() ? std::filesystem::path(".") : options.output.parent_path();
    if (const auto problem = outputFolderProblem(folder)) {
        output.error(folder.string(), *problem);
        return kExitFailed;
    }
    // Frames are added one at a time, so a long series needs the memory of two frames and the sums, not of all.
    image_correction::FrameSum sum;
    BatchProgress progress(output, "average", options.inputs.size());
    std::size_t done = 0;
    for (const std::filesystem::path& input : options.inputs) {
        const FrameRead frame = readFrame(input);
        if (!frame.ok()) {
            output.error(input.string(), frame.error + "; nothing written");
            return kExitFailed;
        }
        // The sum can refuse a frame that was read without error, and that ends the run just as an
        // unreadable file does.
        if (const auto status = sum.add(frame.pixels); status != image_correction::CorrectionStatus::Done) {
            output.error(input.string(), std::string(image_correction::statusText(status)) + "; nothing written");
            return kExitFailed;
        }
        progress.finished(++done, input.filename().string());
    }
    std::vector<std::uint16_t> mean(kFramePixels);
    sum.mean(mean);
    image_files::WriteOptions write;
    write.format = format;
    if (const image_files::FileResult result = image_files::writeImageFile(options.output, mean, write); !result) {
        output.error(options.output.string(), result.message);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace ostrel::cli
