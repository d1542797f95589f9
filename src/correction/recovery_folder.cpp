/*
 * Stores a frame under a name that sorts after those already in the folder, then trims the folder
 * to its limit. keepReceivedFrame drives both steps: write picks the name and creates the file,
 * and removeBeyondLimit runs only if that worked. The file names are the only record of order, so
 * it is read back from the folder each time and survives a restart. Formatting and parsing of
 * names must therefore agree exactly.
 */
#include "recovery_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "calibration_paths.h"
#include "drive_paths.h"
#include "file_io.h"
#include "frame_geometry.h"

namespace ostrel::correction {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "received_";
constexpr std::string_view kExtension = ".raw";
constexpr std::size_t kStampLength = 15;  // YYYYMMDD_HHMMSS
constexpr std::size_t kSequenceDigits = 4;
constexpr int kSequenceMax = 9999;
// 9 + 15 + 1 + 4 + 4 = 33 characters; the added 1 is the underscore between stamp and sequence.
constexpr std::size_t kNameLength = kPrefix.size() + kStampLength + 1 + kSequenceDigits + kExtension.size();

struct RecoveryName {
    std::string stamp;
    int sequence = 1;
};

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only names of the form received_YYYYMMDD_HHMMSS_NNNN.raw are the folder's own; anything else there is left be.
std::optional<RecoveryName> parseName(std::string_view name) {
    // The length is checked first, so the substr calls and fixed positions below stay inside the
    // name.
    if (name.size() != kNameLength || !name.starts_with(kPrefix) || !name.ends_with(kExtension)) {
        return std::nullopt;
    }
    const std::string_view stamp = name.substr(kPrefix.size(), kStampLength);
    const std::string_view sequence = name.substr(kPrefix.size() + kStampLength + 1, kSequenceDigits);
    if (!allDigits(stamp.substr(0, 8)) || stamp[8] != '_' || !allDigits(stamp.substr(9)) ||
        name[kPrefix.size() + kStampLength] != '_' || !allDigits(sequence)) {
        return std::nullopt;
    }
    // Four checked digits give 0 to 9999, so stoi can neither throw nor overflow.
    return RecoveryName{std::string(stamp), std::stoi(std::string(sequence))};
}

std::string formatName(const RecoveryName& name) {
    char sequence[16];
    // Zero padding makes text order equal number order: "0010" sorts after "0009", whereas "10"
    // would sort before "9".
    std::snprintf(sequence, sizeof sequence, "%04d", name.sequence);
    return std::string(kPrefix) + name.stamp + "_" + sequence + std::string(kExtension);
}

std::string stampOf(const std::optional<platform::LocalDateTime>& time) {
    if (!time) {
        // Without a clock the stamp is all zeros, which still parses. If the folder has files,
        // write then carries on from the newest name instead.
        return "00000000_000000";
    }
    // Clamping keeps every field at its fixed width, so an odd clock value cannot make a name that
    // parseName rejects: a month of 120 becomes 99, a negative one 00.
    auto field = [](int value, int high) { return std::clamp(value, 0, high); };
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", field(time->year, 9999), field(time->month, 99),
                  field(time->day, 99), field(time->hour, 99), field(time->minute, 99), field(time->second, 99));
    return stamp;
}

// The folder's own files, oldest first.
std::vector<std::string> recoveryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code forms do not throw: a folder that cannot be opened gives an empty list, and
    // an error midway ends the scan with the names found so far.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so one entry whose type cannot be read is skipped without ending the
        // scan.
        std::error_code typeError;
        std::string name = it->path().filename().string();
        if (it->is_regular_file(typeError) && parseName(name)) {
            names.push_back(std::move(name));
        }
    }
    // All names have the same length and layout, so plain text order is stamp order, then sequence
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

struct RecoveryFolder::Kept {
    enum class Failure { None, Folder, Write };
    // Failure is the default, so an empty Kept never reads as success.
    Failure failure = Failure::Write;
    std::string path;  // logical, when kept
};

// A limit of 0 becomes 1; with 0, the removal after each save would take the frame just kept as
// well.
RecoveryFolder::RecoveryFolder(ConsoleContext& context, FileFlusher& flusher, std::size_t frameLimit)
    : context_(context), flusher_(flusher), frameLimit_(std::max<std::size_t>(frameLimit, 1)) {}

std::string RecoveryFolder::keepReceivedFrame(std::span<const std::uint8_t> received) {
    // A buffer shorter than a raw frame is not written at all, and bytes beyond one frame are left
    // out.
    const Kept kept = received.size() >= kRawFrameBytes ? write(received.first(kRawFrameBytes)) : Kept{};
    std::string sentence;
    switch (kept.failure) {
        case Kept::Failure::None:
            sentence = std::string(kNotSavedText) + kept.path + ".";
            break;
        case Kept::Failure::Folder:
            sentence = std::string(kNotKeptText) + std::string(kRecoveryFolder) + std::string(kNotKeptFolderText);
            break;
        case Kept::Failure::Write:
            sentence = std::string(kNotKeptText) + std::string(kRecoveryFolder) + std::string(kNotKeptWriteText);
            break;
    }
    context_.log.addLog(sentence);
    // Old frames are removed only once the new one is written, so a failed write never costs an
    // older frame.
    if (kept.failure == Kept::Failure::None) {
        removeBeyondLimit();
    }
    return sentence;
}

RecoveryFolder::Kept RecoveryFolder::write(std::span<const std::uint8_t> frame) {
    const platform::DrivePaths& drives = context_.drives;
    // The parent comes first, as the recovery folder lies inside it. Success is judged by the
    // directory check below, which also accepts folders that already existed.
    platform::createFolder(drives.toHost(platform::kDataFolder));
    const fs::path folder = drives.toHost(kRecoveryFolder);
    platform::createFolder(folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return {Kept::Failure::Folder, {}};
    }
    RecoveryName next{stampOf(context_.messages.localTime())};
    const std::vector<std::string> existing = recoveryFiles(folder);
    // The list holds only names that parsed, so the dereference below cannot meet an empty
    // optional.
    if (!existing.empty()) {
        // A clock set back must not put this frame before older ones.
        RecoveryName newest = *parseName(existing.back());
        if (newest.stamp >= next.stamp) {
            // Equal stamps come here too, for two frames within one second. With the newest at
            // 101500 number 3 and the clock at 101459, the next name is 101500 number 4.
            next = {std::move(newest.stamp), newest.sequence + 1};
        }
    }
    // Past 9999 the sequence would need a fifth digit, and the folder would no longer recognise
    // the name as its own.
    for (; next.sequence <= kSequenceMax; ++next.sequence) {
        const std::string logical = calibration::calibrationPath(kRecoveryFolder, formatName(next));
        // CreateOnly means a file that turns up under the same name is not overwritten; it comes
        // back as Exists and the loop tries the next number.
        const platform::WholeFileResult result = platform::writeFileWhole(
            drives.toHost(logical), frame,
            {.target = platform::WholeFileTarget::CreateOnly, .flush = platform::WholeFileFlush::ByCaller});
        switch (result.outcome) {
            case platform::WholeFileOutcome::Written:
                // The write left the flush to its caller, and it is queued here so that the
                // operator's path does not wait for the disk.
                flusher_.flushLater(result.file, logical);
                return {Kept::Failure::None, logical};
            case platform::WholeFileOutcome::Exists:
                continue;  // written meanwhile by someone else: the next number
            case platform::WholeFileOutcome::ReadOnly:
            case platform::WholeFileOutcome::CannotCreate:
                return {Kept::Failure::Folder, {}};
            case platform::WholeFileOutcome::Incomplete:
                return {Kept::Failure::Write, {}};
        }
    }
    return {Kept::Failure::Folder, {}};
}

void RecoveryFolder::removeBeyondLimit() {
    const fs::path folder = context_.drives.toHost(kRecoveryFolder);
    // Listed afresh after the write, so the new frame counts towards the limit.
    const std::vector<std::string> names = recoveryFiles(folder);
    // The comparison guards the unsigned subtraction, which would wrap to a huge count below the
    // limit. With 52 files and a limit of 50, excess is 2.
    std::size_t excess = names.size() > frameLimit_ ? names.size() - frameLimit_ : 0;
    for (auto name = names.begin(); excess > 0 && name != names.end(); ++name) {
        const fs::path file = folder / *name;
        struct stat info {};
        // A frame the operator made read-only is theirs to keep.
        if (::stat(file.c_str(), &info) != 0 || !platform::modeAllowsWriting(info) || ::unlink(file.c_str()) != 0) {
            continue;
        }
        // Reached only after unlink succeeded, so the count and the log line cover files that are
        // really gone.
        --excess;
        context_.log.addLog(calibration::calibrationPath(kRecoveryFolder, *name) + std::string(kRemovedText) +
                            std::to_string(frameLimit_) + std::string(kRemovedRestText));
    }
}

}  // namespace ostrel::correction
