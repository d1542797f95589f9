#include "save_stage.h"

#include "control_ids.h"
#include "correction_texts.h"
#include "drive_paths.h"
#include "frame_geometry.h"
#include "saved_image_path.h"
#include "whole_file_writer.h"

namespace ostrel::correction {

SaveStage::SaveStage(ConsoleContext& context, CorrectionInputs& inputs, FileFlusher& flusher, RecoveryFolder& recovery)
    : context_(context), inputs_(inputs), flusher_(flusher), recovery_(recovery) {}

StageResult SaveStage::process(std::span<std::uint8_t> rawFrame) {
    // Flushes of earlier files finish in the background; one that failed is told now.
    for (const std::string& path : flusher_.takeFailures()) {
        context_.log.addLog(path + std::string(kNotFlushedText));
    }
    if (rawFrame.size() < kRawFrameBytes) {
        return StageResult::Continue;
    }
    const std::string path = savedImagePath(context_, inputs_);
    std::string logged;
    std::string told;
    switch (replaceWholeFile(context_.drives.toHost(path), rawFrame.first(kRawFrameBytes), flusher_, path)) {
        case WriteOutcome::Written:
            return StageResult::Continue;
        case WriteOutcome::CannotCreate:
            logged = path + " " + std::string(kFileOpenErrorText);
            told = std::string(kFileOpenErrorText);
            break;
        case WriteOutcome::Incomplete:
            logged = told = path + std::string(kCantWriteFileText);
            break;
    }
    context_.log.addLog(logged);
    // The frame was corrected in place; what the panel sent is still in the AcquisitionBuffer. It is on disk
    // before the operator is asked to read anything.
    const std::string kept = recovery_.keepReceivedFrame();
    context_.messages.messageBox({told});
    context_.messages.messageBox({kept});
    return StageResult::Continue;
}

}  // namespace ostrel::correction
