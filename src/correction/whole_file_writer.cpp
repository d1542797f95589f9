/*
 * Hands the writing to platform::writeFileWhole, queues the disk flush of a written file, and
 * folds the platform's outcomes into the three a caller handles.
 */
#include "whole_file_writer.h"

#include <utility>

#include "file_io.h"

namespace ostrel::correction {

WriteOutcome replaceWholeFile(const std::filesystem::path& hostPath, std::span<const std::uint8_t> bytes,
                              FileFlusher& flusher, const std::string& logicalPath) {
    using platform::WholeFileOutcome;
    platform::WholeFileResult result =
        platform::writeFileWhole(hostPath, bytes, {.flush = platform::WholeFileFlush::ByCaller, .holdReplaced = true});
    switch (result.outcome) {
        case WholeFileOutcome::Written:
            // The replaced file, kept by holdReplaced, moves to the flusher together with the new
            // one; result.replaced is spent afterwards.
            flusher.flushLater(result.file, logicalPath, std::move(result.replaced));
            return WriteOutcome::Written;
        case WholeFileOutcome::ReadOnly:
        case WholeFileOutcome::Exists:
        case WholeFileOutcome::CannotCreate:
            return WriteOutcome::CannotCreate;
        case WholeFileOutcome::Incomplete:
            break;
    }
    return WriteOutcome::Incomplete;
}

}  // namespace ostrel::correction
