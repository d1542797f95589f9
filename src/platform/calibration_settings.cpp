/*
 * Turns the two [Calibration] texts into settings and writes a changed frame count back to the
 * file. readCalibrationSettings only fetches the texts; parseCalibrationSettings does the checking
 * without touching a file. Saving and parsing use the same limits, so a count that can be saved
 * also passes the range check when read.
 */
#include "calibration_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "profile.h"
#include "settings_text.h"

namespace ostrel::platform {
namespace {

constexpr std::size_t kMaxValueChars = 256;

std::string where(std::string_view key) {
    return "console.ini [Calibration] " + std::string(key) + ": ";
}

}  // namespace

CalibrationSettings parseCalibrationSettings(const CalibrationSettingTexts& texts) {
    CalibrationSettings settings;
    if (const std::string frames = trimmedValue(texts.framesPerCapture); !frames.empty()) {
        int value = 0;
        const char* end = frames.data() + frames.size();
        const auto [stop, error] = std::from_chars(frames.data(), end, value);
        // The number must fill the whole text and lie in range: "16" is taken, while "16x" stops
        // early, "0" and "257" are out of range, and a number too large for int sets the error.
        if (error != std::errc() || stop != end || value < kMinFramesPerCapture || value > kMaxFramesPerCapture) {
            settings.problems.push_back(where("FramesPerCapture") + "\"" + frames + "\" is not a whole number from " +
                                        std::to_string(kMinFramesPerCapture) + " to " +
                                        std::to_string(kMaxFramesPerCapture) + "; 1 is used");
        } else {
            settings.framesPerCapture = value;
        }
    }
    const std::string gain = trimmedValue(texts.gainInterpolation);
    // Only this copy is put in lower case; the message quotes the operator's own spelling.
    std::string key = gain;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key == "linear") {
        settings.linearGain = true;
    } else if (!key.empty() && key != "nearest") {
        settings.problems.push_back(where("GainInterpolation") + "\"" + gain +
                                    "\" is not nearest or linear; nearest is used");
    }
    return settings;
}

CalibrationSettings readCalibrationSettings(const std::filesystem::path& file) {
    const auto value = [&](std::string_view key) {
        return profileString(file, kCalibrationSection, key, "", kMaxValueChars);
    };
    // The values are matched to the fields of CalibrationSettingTexts by position, so their order
    // must follow the struct.
    return parseCalibrationSettings({value("FramesPerCapture"), value("GainInterpolation")});
}

std::string saveFramesPerCapture(const std::filesystem::path& file, int frames) {
    if (frames < kMinFramesPerCapture || frames > kMaxFramesPerCapture) {
        return where("FramesPerCapture") + std::to_string(frames) + " is out of range; not saved";
    }
    if (!writeProfileString(file, kCalibrationSection, "FramesPerCapture", std::to_string(frames))) {
        // Nothing is kept here after a failed write; the sentence holds only while the caller goes
        // on using the number.
        return where("FramesPerCapture") + "cannot write " + file.string() + "; " + std::to_string(frames) +
               " holds until the console is closed";
    }
    return {};
}

std::string defaultCalibrationSection() {
    return "\n[Calibration]\n"
           "; Frames that Get Bright and Get Dark average into one reference, 1 to 256 (1: one frame).\n"
           "FramesPerCapture=1\n"
           "; nearest: the gain of the nearest bright level; linear: the gain between the two bright levels\n"
           "; around the frame's dose level.\n"
           "GainInterpolation=nearest\n";
}

}  // namespace ostrel::platform
