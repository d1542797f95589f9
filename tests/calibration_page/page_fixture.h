#pragma once
// A console context of in-memory pages over a drive C of its own: the Calibration page's controls and the
// Setting and Acquisition pages' fields the capture commands read, with a recording link, message service,
// event log and display.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console_context.h"
#include "control_ids.h"
#include "display_operations.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "frame_geometry.h"
#include "memory_controls.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::test {

namespace fs = std::filesystem;

// Records the display operations in order: "build <band> <flag>" and "paint".
class RecordingDisplay final : public DisplayOperations {
public:
    void buildDisplayFrame(int band, int refreshFlag) override {
        calls.push_back("build " + std::to_string(band) + " " + std::to_string(refreshFlag));
    }
    void paintDisplay() override { calls.push_back("paint"); }
    std::vector<std::string> calls;
};

class CalibrationContextTest : public ::testing::Test {
protected:
    CalibrationContextTest() {
        fs::create_directories(folder());
        state_.registerSet = kFactoryRegisterWords;
        state_.acquisitionBuffer.assign(kFrameBufferBytes, 0);
        context_.attachControls(ControlsOf::Setting, setting_);
        context_.attachControls(ControlsOf::Acquisition, acquisition_);
    }

    // The host folder behind C:\DR_DATA\Calibration_data.
    fs::path folder() const { return drive_.path() / "C" / "DR_DATA" / "Calibration_data"; }
    fs::path dataFolder() const { return drive_.path() / "C" / "DR_DATA"; }
    std::string listFileText() const { return readText(folder() / "Bright_List.txt"); }

    TempFolder drive_;
    platform::DrivePaths drives_{drive_.path() / "C"};
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    RecordingLog log_;
    RecordingDisplay display_;
    ConsoleContext context_{state_, link_, messages_, drives_, log_, "secret"};
    MemoryControls setting_;
    MemoryControls acquisition_;
};

// One RawFrame's pixels, every one `value`, as the bytes of a frame file.
inline std::vector<std::uint8_t> flatFrameBytes(std::uint16_t value) {
    std::vector<std::uint8_t> bytes(kRawFrameBytes);
    for (std::size_t i = 0; i < kFramePixels; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

inline void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    writeText(file, std::string(bytes.begin(), bytes.end()));
}

}  // namespace ostrel::test
