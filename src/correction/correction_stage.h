#pragma once
// The correction of an acquired frame, in place on its pixels: dose level and its indicator file, the nearest
// bright reference and the dark reference, then (unless the capture memory test is on "Pattern") gain and offset,
// bad pixel map, G-Filter and post-processing, and for every frame the rotation, each as the frame's settings ask.
// The Normalization index the chain chooses becomes the frame's. Saving is the next stage's job. Runs off the UI
// thread: the bright list the operator sees is chosen from on the UI thread (`onUiThread`).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bright_bracket.h"
#include "bright_list_holder.h"
#include "console_context.h"
#include "display_operations.h"
#include "file_flusher.h"
#include "frame_stage.h"
#include "image_correction.h"
#include "recovery_folder.h"
#include "reference_file.h"

namespace ostrel::correction {

// Called after each step of the chain with the time it took (benchmarks).
using StepTimingHook = std::function<void(std::string_view step, std::chrono::nanoseconds elapsed)>;

class CorrectionStage final : public FrameStage {
public:
    CorrectionStage(ConsoleContext& context, DisplayOperations& display, calibration::BrightListHolder& brightLists,
                    FileFlusher& flusher, RecoveryFolder& recovery, WorkRunner onUiThread = {});

    std::string_view name() const override { return "correction"; }
    StageResult process(Frame& frame) override;
    bool offUiThread() const override { return true; }

    void setStepTimingHook(StepTimingHook hook) { stepTiming_ = std::move(hook); }
    // Linear: a frame whose dose level lies between two listed bright levels takes its gain between their
    // frames; at or beyond the listed range, or with gain correction off, the nearest level's as always.
    void setGainInterpolation(calibration::GainInterpolation interpolation) { interpolation_ = interpolation; }
    // Keeps the linear image (linear_image.h) of every frame it corrects for the stage that writes it.
    void setKeepLinearImage(bool keep) { keepLinear_ = keep; }
    // The linear image of the frame corrected last, turned as the frame; empty when the frame had none (a pattern
    // frame, a frame the chain stopped on, or none kept). It is handed over once.
    std::vector<std::uint16_t> takeLinearImage() { return std::move(linear_); }

    // The bright and dark references as last read (tests look at what a short file left).
    std::span<std::uint16_t> brightReference() { return brightReference_; }
    std::span<std::uint16_t> darkReference() { return darkReference_; }

private:
    class StepClock;

    // The received frame kept in the recovery folder, the display refreshed, then the boxes in order and the box
    // that tells where the frame is; the chain stops.
    StageResult stop(const Frame& frame, bool refreshDisplay, std::initializer_list<std::string> boxes);
    void writeDoseIndicator(int doseLevel);
    // Loads one reference; false when its file cannot be opened.
    bool loadReference(ReferenceFile& file, const std::string& logicalPath, std::vector<std::uint16_t>& buffer);
    // The nearest bright level (SelectBrightLevel) and, when the gain is taken between levels, the two around
    // the dose level in the same list.
    int chooseBrightLevel(int doseLevel, const std::string& folder, std::optional<calibration::BrightBracket>* between);
    void correctGainAndOffset(std::span<std::uint16_t> frame, int mode);
    void correctBetweenLevels(std::span<std::uint16_t> frame, int mode, double position);
    void replaceBadPixels(std::span<std::uint16_t> frame, const std::string& logicalMapPath);
    void log(const std::string& message) { context_.log.addLog(message); }

    ConsoleContext& context_;
    DisplayOperations& display_;
    calibration::BrightListHolder& brightLists_;
    FileFlusher& flusher_;
    RecoveryFolder& recovery_;
    WorkRunner onUiThread_;
    StepTimingHook stepTiming_;

    // The bright and dark references as last read, one frame each.
    std::vector<std::uint16_t> brightReference_;
    std::vector<std::uint16_t> darkReference_;

    ReferenceFile brightFile_;
    ReferenceFile darkFile_;
    // Bumped whenever a reference buffer is filled from a file; the prepared gain form belongs to one generation.
    std::uint64_t referenceGeneration_ = 0;
    image_correction::FlatField flatField_;
    std::uint64_t flatFieldGeneration_ = 0;
    int flatFieldMode_ = -1;
    image_correction::CorrectionStatus flatFieldStatus_ = image_correction::CorrectionStatus::NotPrepared;

    calibration::GainInterpolation interpolation_ = calibration::GainInterpolation::Nearest;
    bool keepLinear_ = false;
    std::vector<std::uint16_t> linear_;
    // The bright frames of the two levels around the dose level, for the gain between them.
    std::vector<std::uint16_t> lowReference_;
    std::vector<std::uint16_t> highReference_;
    ReferenceFile lowFile_;
    ReferenceFile highFile_;
    image_correction::InterpolatedGain interpolatedGain_;
    std::uint64_t interpolatedGeneration_ = 0;
    int interpolatedMode_ = -1;
    image_correction::CorrectionStatus interpolatedStatus_ = image_correction::CorrectionStatus::NotPrepared;

    image_correction::BadPixelMap badPixelMap_;
    std::filesystem::path badPixelMapPath_;
    std::optional<FileIdentity> badPixelMapIdentity_;
    bool badPixelMapTrusted_ = false;  // the map file was not freshly written when parsed
    image_correction::CorrectionStatus badPixelMapStatus_ = image_correction::CorrectionStatus::MapMissing;
};

}  // namespace ostrel::correction
