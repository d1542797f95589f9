/*
 * Corrects frames with the references of one calibration folder, loading them on first need and
 * keeping them for later frames. The correct method picks a bright level from the frame's dose,
 * lets the prepare methods load what the switches call for, and only then runs the correction
 * chain over the pixels. A prepare method returns nothing on success, also when its kept data
 * still fits, and otherwise the reason as text. Prepared gain data belongs to one level or bracket
 * and one mode, so a change of either prepares it again.
 */
#include "calibration_set.h"

#include <system_error>

#include "bright_level.h"
#include "bright_list.h"
#include "calibration_paths.h"
#include "calibration_store.h"
#include "frame_geometry.h"
#include "image_file.h"
#include "linear_image.h"
#include "quiet_services.h"

namespace ostrel::cli {

namespace ic = image_correction;

namespace {

// Gives an absolute, normalised path without a closing slash: cal/./set/ under /data becomes
// /data/cal/set. The root keeps its single slash, and a folder that cannot be made absolute is
// used as given.
std::string normalFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(folder, ec);
    if (ec) {
        full = folder;
    }
    std::string text = full.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

// drives_ is built from folder_, so folder_ must stay declared before it; members are initialised
// in the order of their declaration.
CalibrationSet::CalibrationSet(const std::filesystem::path& folder) : folder_(normalFolder(folder)), drives_(folder_) {}

std::optional<std::string> CalibrationSet::loadFrameFile(std::string_view name,
                                                         std::vector<std::uint16_t>& pixels) const {
    const std::filesystem::path path = drives_.toHost(calibration::calibrationPath(folder_, name));
    // The buffer gets its full size before the read, which fills it in place. On failure it is
    // emptied, so a partly filled frame cannot pass for a loaded one.
    pixels.resize(kFramePixels);
    const image_files::FileResult read = image_files::readImageFile(path, pixels, {});
    if (!read) {
        pixels.clear();
        return path.string() + ": " + read.message;
    }
    return std::nullopt;
}

std::optional<std::string> CalibrationSet::prepareGain(int level, int mode) {
    // The dark frame is loaded whatever the mode is, and only once. It is stored after a
    // successful read, so a failed one is tried again with the next frame.
    if (!dark_) {
        std::vector<std::uint16_t> dark;
        if (auto error = loadFrameFile(calibration::kDarkFileName, dark)) {
            return error;
        }
        dark_ = std::move(dark);
    }
    // Level and mode must both match, because both went into the prepared field.
    if (level == brightLevel_ && mode == flatFieldMode_ && flatField_.prepared()) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> bright;
    // If this load fails, flatField_ and brightLevel_ still describe the earlier level together,
    // and a later frame at that level can use them without a reload.
    if (auto error = loadFrameFile(calibration::brightFileName(level), bright)) {
        return error;
    }
    const ic::CorrectionStatus status = flatField_.prepare(bright, *dark_, mode);
    if (status != ic::CorrectionStatus::Done) {
        // No level that reaches this method is negative, since correct turns those away, so -1
        // matches nothing and the next call must prepare again.
        brightLevel_ = -1;
        return folder_ + ": gain and offset references unusable with " + calibration::brightFileName(level) + ": " +
               ic::statusText(status);
    }
    brightLevel_ = level;
    flatFieldMode_ = mode;
    return std::nullopt;
}

std::optional<std::string> CalibrationSet::prepareBetween(calibration::BrightBracket bracket, int mode) {
    if (bracket_ && bracket_->low == bracket.low && bracket_->high == bracket.high && mode == interpolatedMode_ &&
        interpolatedGain_.prepared()) {
        return std::nullopt;
    }
    // Forgetting the old bracket first means that any failure below leaves none, and the next call
    // loads afresh instead of using references that do not belong together.
    bracket_.reset();
    std::vector<std::uint16_t> dark;
    // Mode 3 is the one that loads a dark frame here; for mode 1 an empty vector is passed to
    // prepare.
    if (mode == 3) {
        if (auto error = loadFrameFile(calibration::kDarkFileName, dark)) {
            return error;
        }
    }
    std::vector<std::uint16_t> low;
    std::vector<std::uint16_t> high;
    if (auto error = loadFrameFile(calibration::brightFileName(bracket.low), low)) {
        return error;
    }
    if (auto error = loadFrameFile(calibration::brightFileName(bracket.high), high)) {
        return error;
    }
    const ic::CorrectionStatus status = interpolatedGain_.prepare(low, high, dark, mode);
    if (status != ic::CorrectionStatus::Done) {
        return folder_ + ": gain references unusable between " + calibration::brightFileName(bracket.low) + " and " +
               calibration::brightFileName(bracket.high) + ": " + ic::statusText(status);
    }
    bracket_ = bracket;
    interpolatedMode_ = mode;
    return std::nullopt;
}

std::optional<std::string> CalibrationSet::prepareBadPixelMap() {
    if (badPixelMap_) {
        return std::nullopt;
    }
    const std::filesystem::path path =
        drives_.toHost(calibration::calibrationPath(folder_, calibration::kBadPixelMapFileName));
    ic::BadPixelMapResult parsed = ic::BadPixelMap::fromFile(path);
    if (parsed.status != ic::CorrectionStatus::Done) {
        return path.string() + ": bad pixel map unusable: " + ic::statusText(parsed.status);
    }
    // The map is kept only when parsing ended in Done. After a failure the file is read again for
    // the next frame, so a replaced file is picked up.
    badPixelMap_ = std::move(parsed.map);
    return std::nullopt;
}

std::optional<std::string> CalibrationSet::correct(std::span<std::uint16_t> frame,
                                                   const correction::ChainSwitches& switches,
                                                   std::vector<std::uint16_t>* linear) {
    if (frame.size() < kFramePixels) {
        return "the frame is shorter than the panel's";
    }
    QuietServices quiet;
    const calibration::CalibrationServices services{drives_, quiet, quiet};
    // A frame for which no dose level can be found is treated as level 0 and still goes through
    // the selection.
    const int doseLevel = ic::DoseLevel(frame).value_or(0);
    calibration::BrightList list;
    const int level = calibration::SelectBrightLevel(list, services, doseLevel, folder_);
    if (level < 0) {
        return "no bright frame is listed in " + folder_ + " (" + std::string(calibration::kBrightListFileName) +
               " is empty)";
    }
    // An unreadable list answers level 1, and the console then looks for that frame; so does the tool, but a
    // missing frame is then told as the list's fault: the user never named that file.
    if (auto error = prepareGain(level, switches.gainOffsetMode)) {
        if (list.empty() && level == 1) {
            return "no bright frame is listed in " + folder_ + " (" + std::string(calibration::kBrightListFileName) +
                   " is missing or cannot be read)";
        }
        return error;
    }
    const int mode = switches.gainOffsetMode;
    std::optional<calibration::BrightBracket> between;
    // Interpolation applies to modes 1 and 3 on frames without a pattern. If no two listed levels
    // enclose the dose, between stays empty and the nearest bright frame prepared above is used.
    // That preparation runs even when a bracket is found, which keeps lastBrightLevel up to date.
    if (interpolation_ == calibration::GainInterpolation::Linear && (mode == 1 || mode == 3) && !switches.pattern) {
        between = calibration::bracketingLevels(list, doseLevel);
        if (between) {
            if (auto error = prepareBetween(*between, mode)) {
                return error;
            }
        }
    }
    // The badPixels step below dereferences badPixelMap_ without a test, so this condition has to
    // cover each case in which the chain runs that step.
    if (switches.badPixelCorrection && !switches.pattern) {
        if (auto error = prepareBadPixelMap()) {
            return error;
        }
    }
    // Both prepared forms accept any full frame, so nothing below can fail half-way.
    const double position = between ? ic::levelPosition(doseLevel, between->low, between->high) : 0.0;
    // Declared outside the steps because its hook is called while the chain runs and the copy is
    // collected afterwards.
    correction::LinearImageCopy linearCopy;
    const correction::ChainSteps steps{
        .gainAndOffset =
            [this, between, position](std::span<std::uint16_t> pixels, int) {
                if (between) {
                    interpolatedGain_.apply(pixels, position);
                } else {
                    flatField_.apply(pixels);
                }
            },
        .badPixels = [this](std::span<std::uint16_t> pixels) { badPixelMap_->apply(pixels); },
        .mark = {},
        .linear = linear != nullptr ? linearCopy.hook() : nullptr,
    };
    correction::applyCorrectionChain(frame, switches, steps);
    if (linear != nullptr) {
        linearCopy.finish(switches.rotationIndex);
        if (!linearCopy.taken()) {
            return "a pattern frame has no linear image";
        }
        *linear = linearCopy.release();
    }
    return std::nullopt;
}

}  // namespace ostrel::cli
