#pragma once
// What the calibration operations use of the console, and the texts they show and log.
#include <string_view>

#include "event_log.h"
#include "message_service.h"

namespace ostrel::platform {
class DrivePaths;
}

namespace ostrel::calibration {

struct CalibrationServices {
    const platform::DrivePaths& drives;
    platform::MessageService& messages;
    EventLog& log;
};

inline constexpr std::string_view kExistText = "EXIST";
inline constexpr std::string_view kNoExistText = "No Exist";
// Follow the path of the file concerned; the mark in "Can`t" is a grave accent.
inline constexpr std::string_view kCantFindFileText = " Can`t find file.";
inline constexpr std::string_view kCantWriteFileText = " Can`t write file.";
// Follows the path of an existing file the console may not write: it is never replaced.
inline constexpr std::string_view kReadOnlyNotReplacedText = " is read-only; it was not replaced.";
// Follows the path of a bright list file that the list in memory does not hold whole.
inline constexpr std::string_view kListNotRewrittenText =
    " was not rewritten: it is read-only or could not be read when the list was loaded, and rewriting it would lose "
    "its entries.";
// A stored bright frame whose name did not reach the list file: the frame's name, this, the list's path, the rest.
inline constexpr std::string_view kStoredNotListedText = " is stored but not listed: ";
inline constexpr std::string_view kStoredNotListedRestText = " was not rewritten.";
inline constexpr std::string_view kImageSizeWrongText = "Image's size is wrong!!";
inline constexpr std::string_view kBadPixelMapGeneratedText = "BPM Generated!!";
// A stored bright frame: the text, the file's path and, when it took an older file's place, the last text.
inline constexpr std::string_view kBrightFrameSavedText = "Bright frame saved as ";
inline constexpr std::string_view kBrightFrameReplacedText = " (replaced the frame of this level)";
// Delete selected Bright file: the text and the path, or the path and the text.
inline constexpr std::string_view kBrightFileDeletedText = "Deleted ";
inline constexpr std::string_view kBrightFileMissingText = " was not there; it is no longer listed.";
// Followed by the file's path.
inline constexpr std::string_view kSettingFileMessage = "Check Setting.ini\n\n";

}  // namespace ostrel::calibration
