/*
 * Supplies the shared set-up for tests that work on calibration files, plus helpers that turn
 * pixel vectors into raw files and back. A test derives from the fixture, puts files under
 * folder() and passes services_ to the code it exercises. It then inspects messages_, log_ or the
 * folder contents.
 */
#pragma once
// A drive C of its own for each test, with the calibration folder made, a scripted message service and a
// recorded event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration_paths.h"
#include "calibration_services.h"
#include "drive_paths.h"
#include "event_log.h"
#include "frame_geometry.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::calibration::test {

namespace fs = std::filesystem;

using ostrel::test::RecordingLog;

class CalibrationFolderTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so root_ is ready. The call also makes
    // DR_DATA, so dataFolder() exists too.
    CalibrationFolderTest() { fs::create_directories(folder()); }

    // The host folder behind C:\DR_DATA\Calibration_data.
    fs::path folder() const { return root_.path() / "DR_DATA" / "Calibration_data"; }
    fs::path dataFolder() const { return root_.path() / "DR_DATA"; }

    std::vector<std::string> fileNames(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declaration order matters: drives_ needs root_, and services_ needs the three members before
    // it.
    ostrel::test::TempFolder root_;
    platform::DrivePaths drives_{root_.path()};
    ostrel::test::RecordingMessageService messages_;
    RecordingLog log_;
    CalibrationServices services_{drives_, messages_, log_};
};

// One RawFrame's pixels, every one `value`.
inline std::vector<std::uint16_t> flatFrame(std::uint16_t value) {
    return std::vector<std::uint16_t>(kFramePixels, value);
}

// A non-zero extraBytes appends zero bytes, giving a file longer than its pixels.
inline void writeFrameFile(const fs::path& file, const std::vector<std::uint16_t>& pixels, std::size_t extraBytes = 0) {
    std::string bytes(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 2);
    bytes.append(extraBytes, '\0');
    ostrel::test::writeText(file, bytes);
}

// An odd last byte is dropped: 5 bytes give 2 pixels.
inline std::vector<std::uint16_t> readFrameFile(const fs::path& file) {
    const std::string bytes = ostrel::test::readText(file);
    std::vector<std::uint16_t> pixels(bytes.size() / 2);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 2);
    return pixels;
}

}  // namespace ostrel::calibration::test
