/*
 * Corrects a received frame against the calibration files in the source folder. process() measures
 * the dose level, picks a bright level by it, loads the references and then hands the pixels to
 * applyCorrectionChain, whose callbacks lead back to the gain and bad pixel methods here. What is
 * costly to build (references, gain forms, bad pixel map) stays in members between frames and is
 * rebuilt when its source changes. A missing reference or an empty bright list ends in stop(),
 * before a pixel is altered; a correction that cannot be applied is logged and the frame goes on.
 */
#include "correction_stage.h"

#include <bit>
#include <string>
#include <tuple>

#include "bright_level.h"
#include "calibration_paths.h"
#include "calibration_services.h"
#include "calibration_store.h"
#include "correction_chain.h"
#include "correction_texts.h"
#include "drive_paths.h"
#include "frame_geometry.h"
#include "linear_image.h"
#include "whole_file_writer.h"

namespace ostrel::correction {

namespace ic = image_correction;

namespace {

// A reference file holds the pixels as this host keeps them (low byte first); it is read straight into them.
std::span<std::uint8_t> fileBytesOf(std::vector<std::uint16_t>& pixels) {
    // The file's bytes become pixel values without any swapping, so a big-endian host would read
    // each pixel with its two bytes exchanged; the build fails there instead.
    static_assert(std::endian::native == std::endian::little);
    return {reinterpret_cast<std::uint8_t*>(pixels.data()), pixels.size() * sizeof(std::uint16_t)};
}

}  // namespace

// Times one step from construction to the next mark.
class CorrectionStage::StepClock {
public:
    // The hook is held by reference, so it must outlive the clock and should not be replaced while
    // a frame is processed.
    explicit StepClock(const StepTimingHook& hook) : hook_(hook), start_(Clock::now()) {}
    void mark(std::string_view step) {
        if (hook_) {
            // The time is read before the hook runs, so whatever the hook itself takes is counted
            // in the following step. Without a hook the clock is not read here.
            const auto now = Clock::now();
            hook_(step, now - start_);
            start_ = now;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    const StepTimingHook& hook_;
    Clock::time_point start_;
};

// The bright and dark buffers get their full frame size here because loadReference fills a buffer
// without resizing it. The two buffers for the gain between levels are sized in process() when
// first needed.
CorrectionStage::CorrectionStage(ConsoleContext& context, DisplayOperations& display,
                                 calibration::BrightListHolder& brightLists, FileFlusher& flusher,
                                 RecoveryFolder& recovery, WorkRunner onUiThread)
    : context_(context),
      display_(display),
      brightLists_(brightLists),
      flusher_(flusher),
      recovery_(recovery),
      onUiThread_(std::move(onUiThread)),
      brightReference_(kFramePixels),
      darkReference_(kFramePixels) {}

int CorrectionStage::chooseBrightLevel(int doseLevel, const std::string& folder,
                                       std::optional<calibration::BrightBracket>* between) {
    // Stays -1 unless SelectBrightLevel finds a level; process() takes a negative level as a
    // reason to stop.
    int level = -1;
    // The list is the one the operator sees on the Calibration page; it is read and shown again there.
    const auto choose = [&] {
        const calibration::CalibrationServices services{context_.drives, context_.messages, context_.log};
        level = calibration::SelectBrightLevel(brightLists_.brightList(), services, doseLevel, folder);
        // The bracket is asked for when the caller wants one and a level was found. It comes from
        // the list just read for this frame, so both choices rest on the same entries.
        if (between != nullptr && level >= 0) {
            *between = calibration::bracketingLevels(brightLists_.brightList(), doseLevel);
        }
        // Announced even when no level was found, so the page also shows a list that came back
        // empty.
        brightLists_.brightListChanged();
    };
    // The runner must finish choose before it returns: the lambda writes level and *between
    // through references into this call's stack, and level is read right after. Without a runner
    // the choice is made on the calling thread.
    if (onUiThread_) {
        onUiThread_(choose);
    } else {
        choose();
    }
    return level;
}

StageResult CorrectionStage::process(Frame& received) {
    const std::span<std::uint16_t> frame = received.pixels();
    const FrameSettings& settings = received.settings();
    StepClock clock(stepTiming_);
    linear_.clear();  // a frame the chain stops on has none

    const std::string folder = calibration::readCalibrationSourceFolder(context_.drives).value_or(std::string());
    clock.mark("source folder");

    // A frame whose dose level cannot be determined goes on with level 0, which then also ends up
    // in the indicator file.
    const int doseLevel = ic::DoseLevel(frame).value_or(0);
    clock.mark("dose level");

    // With both corrections on this is 1 + 2 = 3, with gain alone 1. Modes 0 and 2 contain no
    // gain, so they never ask for a bracket below.
    const int mode = gainOffsetMode(settings.gainCorrection, settings.offsetCorrection);
    // As ostrel-cli correct --interpolate: only a gain correction without the pattern takes the gain between
    // levels.
    const bool mayInterpolate =
        interpolation_ == calibration::GainInterpolation::Linear && (mode == 1 || mode == 3) && !settings.pattern;
    std::optional<calibration::BrightBracket> between;
    const int brightLevel = chooseBrightLevel(doseLevel, folder, mayInterpolate ? &between : nullptr);
    clock.mark("bright choice");
    // Stopping here comes before writeDoseIndicator, so the indicator file keeps what it held
    // before this frame.
    if (brightLevel < 0) {
        return stop(received, true, {std::string(kBrightListEmptyText)});
    }

    writeDoseIndicator(doseLevel);
    clock.mark("dose indicator");

    // The list keeps plain file names only and the name is rebuilt from the level, so the path stays in folder.
    const std::string brightPath = calibration::calibrationPath(folder, calibration::brightFileName(brightLevel));
    if (!loadReference(brightFile_, brightPath, brightReference_)) {
        return stop(received, true, {brightPath, std::string(kBrightMissingText)});
    }
    clock.mark("bright reference");

    const std::string darkPath = calibration::calibrationPath(folder, calibration::kDarkFileName);
    // Both references are loaded whatever the settings ask, so a missing file stops a pattern
    // frame or one with gain and offset switched off as well.
    if (!loadReference(darkFile_, darkPath, darkReference_)) {
        return stop(received, false, {darkPath, std::string(kDarkMissingText)});
    }
    clock.mark("dark reference");

    // These two frames come on top of the nearest bright reference, which has its own buffer and
    // file state. resize changes nothing once the buffers have their size, so earlier contents
    // remain available to loadReference.
    if (between) {
        for (const auto& [level, file, buffer] : {std::tuple{between->low, &lowFile_, &lowReference_},
                                                  std::tuple{between->high, &highFile_, &highReference_}}) {
            const std::string path = calibration::calibrationPath(folder, calibration::brightFileName(level));
            buffer->resize(kFramePixels);
            if (!loadReference(*file, path, *buffer)) {
                return stop(received, true, {path, std::string(kBrightMissingText)});
            }
        }
        clock.mark("bright references between levels");
    }
    // The 0.0 is a mere filler: without a bracket the gain step below takes correctGainAndOffset,
    // which has no position.
    const double position = between ? ic::levelPosition(doseLevel, between->low, between->high) : 0.0;

    ChainSwitches switches;
    switches.pattern = settings.pattern;
    switches.gainOffsetMode = mode;
    switches.badPixelCorrection = settings.bpmCorrection;
    switches.gFilter = settings.gFilter;
    switches.rotationIndex = settings.rotationIndex;
    const std::string mapPath = calibration::calibrationPath(folder, calibration::kBadPixelMapFileName);
    LinearImageCopy linearCopy;
    // The callbacks refer to locals of this call (between, mapPath, clock, linearCopy), so steps
    // must not be kept beyond it. The initializers have to follow the order in which ChainSteps
    // declares its members.
    const ChainSteps steps{
        .gainAndOffset =
            [this, &between, position](std::span<std::uint16_t> pixels, int chainMode) {
                if (between) {
                    correctBetweenLevels(pixels, chainMode, position);
                } else {
                    correctGainAndOffset(pixels, chainMode);
                }
            },
        .badPixels = [this, &mapPath](std::span<std::uint16_t> pixels) { replaceBadPixels(pixels, mapPath); },
        .mark = [&clock](std::string_view step) { clock.mark(step); },
        .linear = keepLinear_ ? linearCopy.hook() : nullptr,
    };
    received.setNormalization(applyCorrectionChain(frame, switches, steps));
    if (keepLinear_) {
        linearCopy.finish(settings.rotationIndex);
        // The chain skips the linear step for a pattern frame; nothing is taken then, and linear_
        // stays empty as cleared at the start.
        if (linearCopy.taken()) {
            linear_ = linearCopy.release();
        }
        clock.mark("linear image");
    }
    return StageResult::Continue;
}

// For a missing dark reference the operator sees three boxes in turn: the file's path, the error
// text and the place where the frame was kept. The frame is saved first, so it does not wait for
// anyone to close a box.
StageResult CorrectionStage::stop(const Frame& frame, bool refreshDisplay, std::initializer_list<std::string> boxes) {
    // Every stop comes before the chain changes a pixel, so the frame is still the one received.
    const std::string kept = recovery_.keepReceivedFrame(frame.received());
    if (refreshDisplay) {
        display_.showFrame(frame);
    }
    for (const std::string& text : boxes) {
        context_.messages.messageBox({text});
    }
    context_.messages.messageBox({kept});
    return StageResult::Stop;
}

// Writes the bare decimal digits without a line end: level 1234 gives the four bytes "1234". A
// failure is logged and shown, but the correction goes on.
void CorrectionStage::writeDoseIndicator(int doseLevel) {
    const std::string text = std::to_string(doseLevel);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string logical(kDoseIndicatorPath);
    const WriteOutcome outcome = replaceWholeFile(context_.drives.toHost(logical), bytes, flusher_, logical);
    if (outcome != WriteOutcome::Written) {
        const std::string message = logical + std::string(kCantWriteFileText);
        log(message);
        context_.messages.messageBox({message});
    }
}

bool CorrectionStage::loadReference(ReferenceFile& file, const std::string& logicalPath,
                                    std::vector<std::uint16_t>& buffer) {
    // All four reference buffers share one generation counter, so new contents in any of them make
    // both prepared gain forms stale. When the file was opened and not read again, the counter
    // stays and the prepared forms can be reused.
    const ReferenceLoad load = file.load(context_.drives.toHost(logicalPath), fileBytesOf(buffer), kRawFrameBytes);
    if (load.reread || !load.opened) {
        // A failed read may have left part of a file in the buffer as well.
        ++referenceGeneration_;
    }
    if (!load.opened) {
        return false;
    }
    // A short file still counts as loaded. The pixels beyond its end keep their earlier values,
    // which the log line tells.
    if (load.bytes < kRawFrameBytes) {
        log(logicalPath + std::string(kShortReferenceText) + std::to_string(load.bytes) + " of " +
            std::to_string(kRawFrameBytes) + std::string(kShortReferenceRestText));
    }
    return true;
}

void CorrectionStage::correctGainAndOffset(std::span<std::uint16_t> frame, int mode) {
    // Preparing is repeated when a reference was read again or the mode differs. The stored mode
    // starts at -1, which no real mode (0 to 3) equals, so the first frame always prepares. A
    // failed prepare is remembered too: later frames log its status without trying again until one
    // of the two changes.
    if (flatFieldGeneration_ != referenceGeneration_ || flatFieldMode_ != mode) {
        flatFieldStatus_ = flatField_.prepare(std::span<const std::uint16_t>(brightReference_),
                                              std::span<const std::uint16_t>(darkReference_), mode);
        flatFieldGeneration_ = referenceGeneration_;
        flatFieldMode_ = mode;
    }
    const ic::CorrectionStatus status =
        flatFieldStatus_ == ic::CorrectionStatus::Done ? flatField_.apply(frame) : flatFieldStatus_;
    if (status != ic::CorrectionStatus::Done) {
        log(std::string(kGainOffsetNotAppliedText) + ic::statusText(status));
    }
}

void CorrectionStage::correctBetweenLevels(std::span<std::uint16_t> frame, int mode, double position) {
    // The position is left out of this test because it goes to apply, not prepare. Frames of
    // different dose between the same two levels can thus share one prepared form.
    if (interpolatedGeneration_ != referenceGeneration_ || interpolatedMode_ != mode) {
        // Mode 1 is gain without offset, so the dark frame is withheld by passing an empty span.
        // process() lets only modes 1 and 3 come here.
        const std::span<const std::uint16_t> dark =
            mode == 3 ? std::span<const std::uint16_t>(darkReference_) : std::span<const std::uint16_t>();
        interpolatedStatus_ = interpolatedGain_.prepare(lowReference_, highReference_, dark, mode);
        interpolatedGeneration_ = referenceGeneration_;
        interpolatedMode_ = mode;
    }
    const ic::CorrectionStatus status = interpolatedStatus_ == ic::CorrectionStatus::Done
                                            ? interpolatedGain_.apply(frame, position)
                                            : interpolatedStatus_;
    if (status != ic::CorrectionStatus::Done) {
        log(std::string(kGainOffsetNotAppliedText) + ic::statusText(status));
    }
}

void CorrectionStage::replaceBadPixels(std::span<std::uint16_t> frame, const std::string& logicalMapPath) {
    const std::filesystem::path hostPath = context_.drives.toHost(logicalMapPath);
    // Identity first: a map replaced while it is parsed shows up as a changed file next time.
    const std::optional<FileIdentity> identity = fileIdentity(hostPath);
    // Without an identity, or after a parse that was not trusted, this is false and the map is
    // parsed anew for the next frame, even if the path is the same.
    const bool same =
        badPixelMapTrusted_ && identity && hostPath == badPixelMapPath_ && identity == badPixelMapIdentity_;
    if (!same) {
        ic::BadPixelMapResult parsed = ic::BadPixelMap::fromFile(hostPath);
        badPixelMap_ = std::move(parsed.map);
        badPixelMapStatus_ = parsed.status;
        badPixelMapPath_ = hostPath;
        badPixelMapIdentity_ = identity;
        // Three conditions must hold before the parsed map is reused: the file could be
        // identified, it was not modified recently, and it parsed fully. A missing or faulty map
        // is therefore looked at again with each frame, so a corrected file takes effect without a
        // restart.
        badPixelMapTrusted_ = identity && !modifiedRecently(*identity) && parsed.status == ic::CorrectionStatus::Done;
    }
    // A map that did not parse is not applied; its parse status is logged in place of a result
    // from apply.
    const ic::CorrectionStatus status =
        badPixelMapStatus_ == ic::CorrectionStatus::Done ? badPixelMap_.apply(frame) : badPixelMapStatus_;
    if (status != ic::CorrectionStatus::Done) {
        log(logicalMapPath + std::string(kBadPixelMapNotAppliedText) + ic::statusText(status));
    }
}

}  // namespace ostrel::correction
