/*
 * Corrects a batch of frames with one calibration folder and writes each result into the output
 * folder. A folder problem stops the run before the first frame; later failures concern one input,
 * which is reported and counted while the loop goes on, and a count above zero gives kExitFailed.
 * One CalibrationSet serves the whole batch, so references loaded for one frame are reused for the
 * next.
 */
#include "correct_command.h"

#include <set>

#include "calibration_set.h"
#include "correction_chain.h"
#include "frame_reading.h"
#include "output_folder.h"

namespace ostrel::cli {

std::filesystem::path outputPathFor(const std::filesystem::path& input, const std::filesystem::path& outputFolder,
                                    image_files::ImageFormat format) {
    std::filesystem::path name = input.filename();
    const std::optional<image_files::ImageFormat> own = image_files::formatForExtension(name);
    // A name whose extension already stands for the format is kept, so scan.tiff stays scan.tiff
    // for TIFF output. An unknown extension is left alone for raw output and replaced otherwise,
    // so scan.001 and scan.002 can end up with the same target.
    if (own ? *own != format : format != image_files::ImageFormat::Raw) {
        name.replace_extension(extensionFor(format));
    }
    return outputFolder / name;
}

int runCorrect(const CorrectOptions& options, const ToolOutput& output) {
    if (const auto problem = outputFolderProblem(options.outputFolder)) {
        output.error(options.outputFolder.string(), *problem);
        return kExitFailed;
    }
    std::error_code ec;
    // The error code form does not throw, so a path that cannot be examined is reported like a
    // missing folder.
    if (!std::filesystem::is_directory(options.calibrationFolder, ec)) {
        output.error(options.calibrationFolder.string(), "no such calibration folder");
        return kExitFailed;
    }
    correction::ChainSwitches switches;
    switches.gainOffsetMode = correction::gainOffsetMode(options.gain, options.offset);
    switches.badPixelCorrection = options.badPixels;
    switches.gFilter = options.gFilter;
    // The index counts quarter turns: 270 degrees gives 3.
    switches.rotationIndex = options.rotationDegrees / 90;

    CalibrationSet calibration(options.calibrationFolder);
    calibration.setGainInterpolation(options.interpolate ? calibration::GainInterpolation::Linear
                                                         : calibration::GainInterpolation::Nearest);
    BatchProgress progress(output, "correct", options.inputs.size());
    // Holds the targets of this run only. Inputs such as a/1.raw and b/1.raw share one target, and
    // the second is refused instead of replacing the first.
    std::set<std::filesystem::path> written;
    int failures = 0;
    std::size_t done = 0;
    for (const std::filesystem::path& input : options.inputs) {
        const std::filesystem::path target = outputPathFor(input, options.outputFolder, options.write.format);
        // Each early return gives the failure text for this input and an empty text means success,
        // so reporting, counting and progress are handled once below.
        const std::string failure = [&]() -> std::string {
            if (sameFile(input, target)) {
                return "the output would replace the input itself; choose another output folder";
            }
            if (written.contains(target.lexically_normal())) {
                return target.string() + " was already written for an earlier input of the same name";
            }
            FrameRead frame = readFrame(input);
            if (!frame.ok()) {
                return frame.error;
            }
            std::vector<std::uint16_t> linear;
            if (auto error = calibration.correct(frame.pixels, switches, options.linear ? &linear : nullptr)) {
                return *error;
            }
            const std::vector<std::uint16_t>& pixels = options.linear ? linear : frame.pixels;
            image_files::WriteOptions write = options.write;
            write.forProcessing = options.linear;  // DICOM: the linear image is not ready for presentation
            const image_files::FileResult result = image_files::writeImageFile(target, pixels, write);
            if (!result) {
                return target.string() + ": " + result.message;
            }
            // A target is entered only after its write succeeded, so a failed input does not block
            // a later one of the same name.
            written.insert(target.lexically_normal());
            return {};
        }();
        if (!failure.empty()) {
            output.error(input.string(), failure);
            ++failures;
        }
        // Failed inputs count towards progress too, so the count reaches the total given to
        // BatchProgress.
        progress.finished(++done, input.filename().string());
    }
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace ostrel::cli
