/*
 * Loads and saves the bright list, stores bright and dark frames, deletes bright files and reports
 * which calibration files exist. The caller owns the BrightList, and the functions here change it
 * in place. Its unread mark ties loading to saving: LoadBrightList sets it when an existing file
 * cannot be taken in, and SaveBrightList then refuses to write, so that file's entries are not
 * lost. Storing and deleting change the frame file first, then the list in memory, then the list
 * file.
 */
#include "calibration_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "bright_level.h"
#include "calibration_paths.h"
#include "drive_paths.h"
#include "file_io.h"
#include "frame_files.h"
#include "frame_geometry.h"

namespace ostrel::calibration {
namespace {

namespace fs = std::filesystem;

// The two fields tell a missing file, which may be created later, from one that is there but
// unread, which must not be overwritten.
struct ListFileText {
    std::optional<std::string> text;  // nullopt: the file did not open for update or could not be read
    bool exists = false;              // something is there, whether or not it could be read
};

// The whole file, opened for reading and writing as the list has always been opened: a missing file, a folder, or
// a file the caller may not write (judged by its mode bits, as for every write, so also for the superuser) does
// not open.
ListFileText readForUpdate(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT and ENOTDIR mean that nothing is at this path. Any other error, such as denied
        // permission or a folder, counts as something existing.
        return {std::nullopt, errno != ENOENT && errno != ENOTDIR};
    }
    struct stat info {};
    // The open alone is not enough, since it succeeds for the superuser even on a file whose mode
    // forbids writing.
    if (::fstat(fd, &info) != 0 || !platform::modeAllowsWriting(info)) {
        ::close(fd);
        return {std::nullopt, true};
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Text read so far is dropped: a partial list that passed for whole could later be saved
        // over the full file.
        if (n < 0) {
            ::close(fd);
            return {std::nullopt, true};
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(text), true};
}

bool isRegularFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

bool storeFrame(std::span<const std::uint16_t> frame, std::string_view name, const CalibrationServices& services) {
    const std::string logical = calibrationPath(kCalibrationFolder, name);
    // Checked before the span is cut, because first() with more elements than the span holds is
    // undefined. A longer frame is stored without its surplus.
    if (frame.size() < kFramePixels) {
        services.log.addLog(logical + std::string(kCantWriteFileText));
        return false;
    }
    return writeWholeFile(services, logical, services.drives.toHost(logical), frameBytes(frame.first(kFramePixels)));
}

}  // namespace

std::string_view statusText(bool exists) {
    return exists ? kExistText : kNoExistText;
}

CalibrationStatus RefreshCalibrationStatus(const CalibrationServices& services) {
    CalibrationStatus status;
    std::error_code ec;
    fs::directory_iterator it(services.drives.toHost(kCalibrationFolder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so that one entry whose type cannot be read is skipped without
        // ending the scan.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;  // folders, dangling links and other non-files
        }
        const std::string name = it->path().filename().string();
        // Exactly these two spellings count; "Dark.raw" does not.
        if (name == "DARK.RAW" || name == "DARK.raw") {
            status.darkFrame = true;
        } else if (name == "BPM.RAW" || name == "BPM.raw") {
            status.badPixelMap = true;
        }
    }
    return status;
}

// Adds to what the list already holds, so a caller that wants the file's entries alone clears it
// first. Returns true for a file without entries too; false means the file was missing or unread.
bool LoadBrightList(BrightList& list, const CalibrationServices& services, std::string_view listPath) {
    const ListFileText file = readForUpdate(brightListHostPath(services.drives, listPath));
    if (!file.text) {
        if (file.exists) {
            list.markFileUnread();
        }
        return false;
    }
    for (std::string& token : brightListTokens(*file.text)) {
        list.add(std::move(token));  // refuses anything but a plain file name
    }
    return true;
}

bool SaveBrightList(const BrightList& list, const CalibrationServices& services, std::string_view listPath) {
    // The mark stays until the list is cleared, so saves to every list path are refused until
    // then, not just to the file that failed.
    if (list.fileUnread()) {
        services.log.addLog(std::string(listPath) + std::string(kListNotRewrittenText));
        return false;
    }
    const std::string text = brightListText(list);
    // The byte view points into the local text, which stays alive until the call returns.
    return writeWholeFile(services, listPath, brightListHostPath(services.drives, listPath),
                          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Replaces the caller's list with the one in the given folder, then picks the listed level nearest
// to the wanted one. Returns 1 when the list file cannot be loaded, which names BRIGHT_00001.raw,
// and -1 when it loads but yields no entries.
int SelectBrightLevel(BrightList& list, const CalibrationServices& services, int wanted, std::string_view folder) {
    // Also removes an unread mark left by an earlier load, so the mark afterwards speaks for this
    // folder's file.
    list.clear();
    if (!LoadBrightList(list, services, calibrationPath(folder, kBrightListFileName))) {
        return 1;
    }
    if (list.empty()) {
        return -1;
    }
    int best = brightEntryLevel(list[0]);
    // Widened before subtracting, because the difference of two int values can exceed the int
    // range.
    long long bestDistance = std::llabs(static_cast<long long>(wanted) - best);
    for (std::size_t i = 1; i < list.size(); ++i) {
        const int level = brightEntryLevel(list[i]);
        const long long distance = std::llabs(static_cast<long long>(wanted) - level);
        // Strictly nearer, so on a tie the earlier entry stays: wanted 200 with BRIGHT_00100.raw
        // and BRIGHT_00300.raw gives 100.
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

BrightStoreResult StoreBrightFrame(BrightList& list, std::span<const std::uint16_t> frame,
                                   const CalibrationServices& services) {
    BrightStoreResult result;
    // The name follows from the median alone, so a second capture with the same median overwrites
    // the first frame. A short frame gets level 0 here and is then refused by storeFrame.
    result.level = BrightLevel(frame);
    result.fileName = brightFileName(result.level);
    const std::string logical = calibrationPath(kCalibrationFolder, result.fileName);
    // Must be asked before the write, after which the file would exist in either case.
    const bool existed = isRegularFile(services.drives.toHost(logical));
    result.frameWritten = storeFrame(frame, result.fileName, services);
    if (result.frameWritten) {
        result.replaced = existed;
        services.log.addLog(std::string(kBrightFrameSavedText) + logical +
                            (existed ? std::string(kBrightFrameReplacedText) : std::string()));
    }
    // A replaced frame is usually listed already, and a second entry would add nothing. The
    // comparison is by exact bytes, so an entry in other letter case does not count as this one.
    if (result.frameWritten && !list.containsExactly(result.fileName)) {
        result.insertedAt = list.add(result.fileName);
    }
    const std::string listPath = calibrationPath(kCalibrationFolder, kBrightListCaptureFileName);
    // Runs even when the frame was not stored; the list is then written without a new entry.
    result.listWritten = SaveBrightList(list, services, listPath);
    if (result.frameWritten && !result.listWritten) {
        // The correction chooses only listed brights: the operator must know this one will not be used.
        const std::string told =
            result.fileName + std::string(kStoredNotListedText) + listPath + std::string(kStoredNotListedRestText);
        services.log.addLog(told);
        services.messages.messageBox({told});
    }
    return result;
}

// The status is refreshed whether or not the write succeeded, so it describes what is on disk,
// including an older DARK.raw that remains after a failure.
DarkStoreResult StoreDarkFrame(std::span<const std::uint16_t> frame, const CalibrationServices& services) {
    DarkStoreResult result;
    result.frameWritten = storeFrame(frame, kDarkFileName, services);
    result.status = RefreshCalibrationStatus(services);
    return result;
}

// An index outside the list returns at once, with no file touched and nothing logged. Otherwise
// the entry leaves the list even if its file is missing or cannot be deleted, and the log tells
// which case it was.
DeleteResult deleteBrightFile(BrightList& list, std::size_t index, const CalibrationServices& services) {
    DeleteResult result;
    if (index >= list.size()) {
        return result;
    }
    // Entries are plain names (the list refuses others), so the path stays in the calibration folder. unlink
    // never removes a folder.
    const std::string logical = calibrationPath(kCalibrationFolder, list[index]);
    const fs::path file = services.drives.toHost(logical);
    if (::unlink(file.c_str()) == 0) {
        result.fileDeleted = true;
        services.log.addLog(std::string(kBrightFileDeletedText) + logical);
    } else if (errno == ENOENT) {
        services.log.addLog(logical + std::string(kBrightFileMissingText));
    } else {
        services.log.addLog(logical + " could not be deleted (" +
                            std::error_code(errno, std::generic_category()).message() + "); it is no longer listed.");
    }
    // Comes before the save so that the list file no longer names the entry. If duplicates are
    // listed, just this one goes and the others stay.
    result.removed = list.removeAt(index);
    result.listWritten = SaveBrightList(list, services, calibrationPath(kCalibrationFolder, kBrightListFileName));
    return result;
}

}  // namespace ostrel::calibration
