#pragma once
// Keeps the frames that were received but could not be saved: the chain stopped (a calibration file missing) or
// the save failed (no name, no folder, a read-only file, a full disk). Each frame goes, exactly as the panel sent
// it, whole into the recovery folder under the DataFolder, in the raw layout of every other frame file, so the
// exposure can still be corrected later (ostrel-cli correct). Names sort in the order the frames were kept:
// received_<local date>_<local time>_<sequence>.raw, never earlier than the newest name already there. The folder
// keeps the newest frames up to its limit; the oldest beyond it are removed, each removal logged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console_context.h"
#include "data_paths.h"
#include "file_flusher.h"

namespace ostrel::correction {

using platform::kRecoveryFolder;
// 50 frames of 18,874,368 bytes: about 0.9 GB.
inline constexpr std::size_t kRecoveryFrameLimit = 50;

inline constexpr std::string_view kNotSavedText = "The image was not saved. The received frame is kept in ";
inline constexpr std::string_view kNotKeptText =
    "The image was not saved, and the received frame could not be kept in ";
inline constexpr std::string_view kNotKeptFolderText = " either (the folder cannot be created or written): it is lost.";
inline constexpr std::string_view kNotKeptWriteText = " either (the disk may be full): it is lost.";
// Follows the path of a recovery file removed beyond the limit, then the limit and kRemovedRestText.
inline constexpr std::string_view kRemovedText = " removed: the recovery folder keeps the newest ";
inline constexpr std::string_view kRemovedRestText = " frames.";

class RecoveryFolder {
public:
    RecoveryFolder(ConsoleContext& context, FileFlusher& flusher, std::size_t frameLimit = kRecoveryFrameLimit);

    // Keeps the frame as the panel sent it (Frame::received, which the link does not write again until the
    // handling of this one has ended), logs what became of it and returns that sentence for the operator's box:
    // the image was not saved, and where the frame is, or that it could not be kept.
    std::string keepReceivedFrame(std::span<const std::uint8_t> received);

private:
    struct Kept;
    Kept write(std::span<const std::uint8_t> frame);
    void removeBeyondLimit();

    ConsoleContext& context_;
    FileFlusher& flusher_;
    std::size_t frameLimit_;
};

}  // namespace ostrel::correction
