#pragma once
// The console's acquisition line-up (correction, save, display) behind a real event handler, over a private
// drive C, in-memory page controls and recording doubles. The sequence records display calls and message boxes in
// the order they happen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bright_level.h"
#include "console_context.h"
#include "control_ids.h"
#include "correction_stage.h"
#include "detector_event_handler.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "file_flusher.h"
#include "frame_geometry.h"
#include "image_correction.h"
#include "image_reception.h"
#include "memory_bright_list_holder.h"
#include "memory_controls.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "save_stage.h"
#include "standard_stages.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::test {

using Frame = std::vector<std::uint16_t>;

// The chain's log lines; reception's own "Recv Image Success" is left out.
// Reception's targets and the display: display calls go into the shared sequence.
class ChainTargets final : public ImageReceptionTargets, public ConnectionTargets, public RegisterReportTargets {
public:
    explicit ChainTargets(std::vector<std::string>& sequence) : sequence_(sequence) {}

    void showReceiveProgress(std::int32_t, std::int32_t) override {}
    void showReadyCommandIdle() override {}
    bool fullLoadImage() const override { return true; }
    std::span<std::uint16_t> rawFrame() override { return raw; }
    void buildDisplayFrame(int band, int refreshFlag) override {
        sequence_.push_back("build " + std::to_string(band) + " " + std::to_string(refreshFlag));
    }
    void paintDisplay() override { sequence_.push_back("paint"); }
    // As the console's display: the frame becomes the RawFrame and its Normalization the shown one.
    void showFrame(const ostrel::Frame& frame) override {
        std::copy(frame.pixels().begin(), frame.pixels().end(), raw.begin());
        if (frame.normalization()) {
            normalization = *frame.normalization();
        }
        buildDisplayFrame(kWholeFrameBand, 1);
        paintDisplay();
    }
    void showConnected() override {}
    void showConnectFailed() override {}
    void showDisconnected() override {}
    void showRegisterReport(const StatusRecord&) override {}
    void showGateMode(GateModeFields) override {}

    std::vector<std::uint16_t> raw = std::vector<std::uint16_t>(kFramePixels, 0);
    int normalization = 3;  // neither value the chain sets
    std::string folder = "C:\\";
    int rotation = 0;

private:
    std::vector<std::string>& sequence_;
};

inline std::span<const std::uint8_t> bytesOf(const Frame& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() * 2};
}

inline Frame pixelsOf(std::span<const std::uint8_t> bytes) {
    Frame frame(kFramePixels);
    std::memcpy(frame.data(), bytes.data(), kRawFrameBytes);
    return frame;
}

inline Frame flatFrame(std::uint16_t value) {
    return Frame(kFramePixels, value);
}

// Values spread around `mean` (+- spread), reproducible for a seed.
inline Frame noisyFrame(std::uint32_t seed, int mean, int spread) {
    Frame frame(kFramePixels);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : frame) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(mean - spread + static_cast<int>((x >> 16) % (2 * spread + 1)));
    }
    return frame;
}

inline void writeBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets a file's modification time back, as for references captured long before the acquisition.
inline void ageFile(const std::filesystem::path& file, int seconds = 3600) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class ChainFixture : public ::testing::Test {
protected:
    ChainFixture() {
        std::filesystem::create_directories(calibrationHost());
        state_.acquisitionBuffer.assign(kFrameBufferBytes, 0);
        context_.attachControls(ControlsOf::Acquisition, controls_);
        controls_.addList(id(AcquisitionId::CaptureMemoryTest), 2);
        controls_.addList(id(AcquisitionId::Normalization), 9);
        controls_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 0);
        for (AcquisitionId box :
             {AcquisitionId::GainCorrection, AcquisitionId::OffsetCorrection, AcquisitionId::BpmCorrection}) {
            controls_.setChecked(id(box), true);
        }
        controls_.setText(id(AcquisitionId::FileName), "newimage.raw");
        messages_.setOnMessageBox([this](const RecordedBox& box) { sequence_.push_back("box " + box.text); });
        // The settings a frame is handled with, read as the console reads its pages.
        state_.exposure.setSettingsSource([this] {
            FrameSettings settings;
            settings.pattern = controls_.selectedIndex(id(AcquisitionId::CaptureMemoryTest)) != 0;
            settings.gainCorrection = controls_.isChecked(id(AcquisitionId::GainCorrection));
            settings.offsetCorrection = controls_.isChecked(id(AcquisitionId::OffsetCorrection));
            settings.bpmCorrection = controls_.isChecked(id(AcquisitionId::BpmCorrection));
            settings.gFilter = controls_.isChecked(id(AcquisitionId::GFilter));
            settings.fileName = controls_.text(id(AcquisitionId::FileName));
            settings.imageFolder = targets_.folder;
            settings.rotationIndex = targets_.rotation;
            settings.exam = currentExam_;
            return settings;
        });
        stages_.append(CaptureMode::Acquisition, correction_);
        stages_.append(CaptureMode::Acquisition, save_);
        stages_.append(CaptureMode::Acquisition, display_);
        // calibrationsource.txt names the calibration folder, as the console's set-up writes it.
        writeText(host("C:\\DR_DATA\\calibrationsource.txt"), "C:\\DR_DATA\\Calibration_data\r\n");
    }

    std::filesystem::path host(const std::string& logical) const { return drives_.toHost(logical); }
    std::filesystem::path calibrationHost() const { return root_.path() / "C" / "DR_DATA" / "Calibration_data"; }
    std::filesystem::path savedHost() const { return host("C:\\newimage.raw"); }

    // A calibration set in the calibration folder: the list, its bright frames and the dark frame.
    void writeCalibrationSet(const std::vector<std::pair<int, Frame>>& brights, const Frame& dark) {
        std::string list;
        for (const auto& [level, frame] : brights) {
            writeBytes(calibrationHost() / calibration::brightFileName(level), bytesOf(frame));
            list += calibration::brightFileName(level) + "\n";
        }
        writeText(calibrationHost() / "Bright_List.txt", list);
        writeBytes(calibrationHost() / "DARK.raw", bytesOf(dark));
    }

    // One complete frame through the event handler; its result.
    int acquire(const Frame& frame) { return acquireThrough(handler_, frame); }
    // The same through another handler's line-up; returns once the saved files are flushed.
    int acquireThrough(DetectorEventHandler& through, const Frame& frame) {
        std::memcpy(state_.acquisitionBuffer.data(), frame.data(), kRawFrameBytes);
        state_.captureMode = CaptureMode::Acquisition;
        const auto total = static_cast<std::int32_t>(kRawFrameBytes);
        const ImageEventRecord last{OSTREL_IMAGE_DATA, total, total - 4096, 4096, total, 0};
        const int result = through.handle(0, OSTREL_EVENT_IMAGE, EventRecord{last});
        flusher_.waitIdle();
        return result;
    }

    Frame rawFrame() const { return targets_.raw; }
    Frame brightReference() { return {correction_.brightReference().begin(), correction_.brightReference().end()}; }
    Frame darkReference() { return {correction_.darkReference().begin(), correction_.darkReference().end()}; }
    int normalization() const { return targets_.normalization; }

    // What the chain should make of `frame` with the library's own operations.
    static Frame expectedCorrection(Frame frame, const Frame& bright, const Frame& dark, int mode,
                                    const std::filesystem::path& badPixelMap, bool gFilter, int rotation) {
        namespace ic = image_correction;
        EXPECT_EQ(ic::GainOffsetCorrection(frame, bright, dark, mode), ic::CorrectionStatus::Done);
        if (!badPixelMap.empty()) {
            ic::Implement_BPM(frame, badPixelMap);
        }
        if (gFilter) {
            ic::MedianFilter(frame, 1);
        }
        ic::ran_no(frame, 2);
        ic::sh_val(frame);
        ic::AV(frame);
        ic::MY_Rotate(frame, rotation);
        return frame;
    }

    TempFolder root_;
    platform::DrivePaths drives_{root_.path() / "C"};
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    RecordingLog log_{std::vector<std::string>{"Recv Image Success"}};
    ConsoleContext context_{state_, link_, messages_, drives_, log_, {}};
    MemoryControls controls_;
    std::vector<std::string> sequence_;
    ChainTargets targets_{sequence_};
    MemoryBrightListHolder brightLists_;
    correction::FileFlusher flusher_;
    correction::RecoveryFolder recovery_{context_, flusher_};
    correction::CorrectionStage correction_{context_, targets_, brightLists_, flusher_, recovery_};
    correction::SaveStage save_{context_, flusher_, recovery_};
    DisplayRefreshStage display_{targets_};
    FrameStages stages_;
    std::optional<ExamRecord> currentExam_;  // the exam an arming takes
    ImageReception reception_{context_, targets_, stages_};
    DetectorEventHandler handler_{context_, targets_, targets_, reception_};
};

}  // namespace ostrel::test
