#pragma once
// The calibration store: dark and bright frames, the bright list file and the status of the calibration folder.
//
// The Calibration page owns list box 1024 and mirrors a BrightList; these operations change the model and the
// files, and return what the page shows. Frames, maps and list files are written whole or not at all (a
// temporary file beside the target, renamed over it); a write that fails leaves the old file, is logged as
// path + " Can`t write file." and otherwise skipped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bright_list.h"
#include "calibration_services.h"

namespace ostrel::calibration {

// Which of the dark frame and the bad pixel map the calibration folder holds.
struct CalibrationStatus {
    bool darkFrame = false;    // box 1036
    bool badPixelMap = false;  // box 1037
    bool operator==(const CalibrationStatus&) const = default;
};

// "EXIST" or "No Exist".
std::string_view statusText(bool exists);

// Lists the calibration folder: a regular file named exactly "DARK.raw" or "DARK.RAW" counts as the dark frame,
// "BPM.raw" or "BPM.RAW" as the map (case-sensitive; dark.raw does not count). Nothing when it cannot be listed.
CalibrationStatus RefreshCalibrationStatus(const CalibrationServices& services);

// Adds the entries of the list file at `listPath` (logical, either spelling) to `list`. The file must open for
// reading and writing, as the list has always been opened; a missing, read-only (by its mode bits, whoever runs
// the console) or unreadable file, or a folder, leaves the list as it was and gives false. A list file that is
// there but was not read marks the list (BrightList::markFileUnread). Entries that are not plain file names are
// skipped.
bool LoadBrightList(BrightList& list, const CalibrationServices& services, std::string_view listPath);

// Writes the list file at `listPath`: every entry and a line feed. False when it could not be written, and when
// the list misses the entries of a list file it could not read: that list is never written, so no entry is lost.
bool SaveBrightList(const BrightList& list, const CalibrationServices& services, std::string_view listPath);

// Replaces `list` with the bright list of `folder` (folder + "\Bright_List.txt") and returns the level of its entry
// nearest to `wanted` (brightEntryLevel; the earlier entry on a tie), -1 when that list is empty, or 1 when its
// file cannot be opened (the list is then empty).
int SelectBrightLevel(BrightList& list, const CalibrationServices& services, int wanted, std::string_view folder);

struct BrightStoreResult {
    int level = 0;
    std::string fileName;                   // brightFileName(level)
    bool frameWritten = false;              // the frame file is in place
    bool replaced = false;                  // it took the place of a frame file of the same level
    std::optional<std::size_t> insertedAt;  // where the name entered the list, when it was not listed yet
    bool listWritten = false;               // BRIGHT_List.txt was rewritten
};

// Stores a received bright frame (the first kFramePixels pixels) as brightFileName(BrightLevel) in the calibration
// folder, replacing a frame of the same level; then adds the name to the list unless an entry equals it, and
// rewrites the list file. A frame that cannot be written is not listed (the list file is still rewritten). A frame
// stored whose name did not reach the list file is logged and told in a box.
// The log names the file written (drive form) and whether it replaced one.
BrightStoreResult StoreBrightFrame(BrightList& list, std::span<const std::uint16_t> frame,
                                   const CalibrationServices& services);

struct DarkStoreResult {
    bool frameWritten = false;
    CalibrationStatus status;  // RefreshCalibrationStatus afterwards
};

// Stores a received dark frame as DARK.raw in the calibration folder and refreshes the status.
DarkStoreResult StoreDarkFrame(std::span<const std::uint16_t> frame, const CalibrationServices& services);

struct DeleteResult {
    bool removed = false;      // false when `index` named no entry: nothing was done
    bool fileDeleted = false;  // the entry's file was there and is gone
    bool listWritten = false;  // Bright_List.txt was rewritten
};

// "Delete selected Bright file": deletes the entry's file from the calibration folder (folders are never
// removed), removes the entry and rewrites Bright_List.txt. The entry goes whatever became of its file; the log
// names the file deleted, or the file that was not there or could not be deleted and why.
DeleteResult deleteBrightFile(BrightList& list, std::size_t index, const CalibrationServices& services);

}  // namespace ostrel::calibration
