#include "save_stage.h"

#include "control_ids.h"
#include "correction_texts.h"
#include "drive_paths.h"
#include "frame_geometry.h"
#include "saved_image_path.h"
#include "whole_file_writer.h"

namespace ostrel::correction {

SaveStage::SaveStage(ConsoleContext& context, CorrectionInputs& inputs, FileFlusher& flusher)
    : context_(context), inputs_(inputs), flusher_(flusher) {}

StageResult SaveStage::process(std::span<std::uint8_t> rawFrame) {
    // Flushes of earlier files finish in the background; one that failed is told now.
    for (const std::string& path : flusher_.takeFailures()) {
        context_.log.addLog(path + std::string(kNotFlushedText));
    }
    if (rawFrame.size() < kRawFrameBytes) {
        return StageResult::Continue;
    }
    const std::string path = savedImagePath(context_, inputs_);
    switch (replaceWholeFile(context_.drives.toHost(path), rawFrame.first(kRawFrameBytes), flusher_, path)) {
        case WriteOutcome::Written:
            break;
        case WriteOutcome::CannotCreate:
            context_.log.addLog(path + " " + std::string(kFileOpenErrorText));
            context_.messages.messageBox({std::string(kFileOpenErrorText)});
            break;
        case WriteOutcome::Incomplete:
            tell(path + std::string(kCantWriteFileText));
            break;
    }
    return StageResult::Continue;
}

void SaveStage::tell(const std::string& message) {
    context_.log.addLog(message);
    context_.messages.messageBox({message});
}

}  // namespace ostrel::correction
