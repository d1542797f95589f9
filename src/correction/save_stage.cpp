#include "save_stage.h"

#include <bit>

#include "correction_texts.h"
#include "drive_paths.h"
#include "frame_geometry.h"
#include "saved_image_path.h"
#include "whole_file_writer.h"

namespace ostrel::correction {

SaveStage::SaveStage(ConsoleContext& context, FileFlusher& flusher, RecoveryFolder& recovery)
    : context_(context), flusher_(flusher), recovery_(recovery) {}

StageResult SaveStage::process(Frame& frame) {
    // Flushes of earlier files finish in the background; one that failed is told now.
    for (const std::string& path : flusher_.takeFailures()) {
        context_.log.addLog(path + std::string(kNotFlushedText));
    }
    const std::string path = savedImagePath(frame.settings());
    std::string logged;
    std::string told;
    // The file holds the pixels as this host keeps them, low byte first.
    static_assert(std::endian::native == std::endian::little);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.pixels().data()),
                                              frame.pixels().size_bytes());
    switch (replaceWholeFile(context_.drives.toHost(path), bytes, flusher_, path)) {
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
    const std::string kept = recovery_.keepReceivedFrame(frame.received());
    context_.messages.messageBox({told});
    context_.messages.messageBox({kept});
    return StageResult::Continue;
}

}  // namespace ostrel::correction
