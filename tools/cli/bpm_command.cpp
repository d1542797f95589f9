/*
 * Builds a bad pixel map from a bright and a dark frame and writes it as frame bytes. The map is
 * computed in memory and written in one atomic step, so an existing output stays as it was until
 * the new map is complete. Each failure prints one line and returns kExitFailed.
 */
#include "bpm_command.h"

#include <vector>

#include "file_io.h"
#include "frame_files.h"
#include "frame_geometry.h"
#include "frame_reading.h"
#include "output_folder.h"

namespace ostrel::cli {

int runBpm(const BpmOptions& options, const ToolOutput& output) {
    const std::filesystem::path folder =
        options.output.parent_path().empty() ? std::filesystem::path(".") : options.output.parent_path();
    if (const auto problem = outputFolderProblem(folder)) {
        output.error(folder.string(), *problem);
        return kExitFailed;
    }
    // The output is compared with both frames before anything is read, because the final write
    // replaces an existing file and a slip in the names would cost a calibration frame.
    for (const std::filesystem::path& input : {options.bright, options.dark}) {
        if (sameFile(input, options.output)) {
            output.error(options.output.string(), "the map would replace one of its frames");
            return kExitFailed;
        }
    }
    const FrameRead bright = readFrame(options.bright);
    if (!bright.ok()) {
        output.error(options.bright.string(), bright.error);
        return kExitFailed;
    }
    const FrameRead dark = readFrame(options.dark);
    if (!dark.ok()) {
        output.error(options.dark.string(), dark.error);
        return kExitFailed;
    }
    std::vector<std::uint16_t> map(kFramePixels);
    image_correction::buildBadPixelMap(bright.pixels, dark.pixels, options.thresholds, map);
    if (!platform::writeFileAtomically(options.output, calibration::frameBytes(map))) {
        output.error(options.output.string(), "the map could not be written");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace ostrel::cli
