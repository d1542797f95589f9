/*
 * Carries out the page's commands by moving values between the controls, the console state, the
 * bright list and the panel. A capture sends the register words, records the mode, arms the
 * exposure and then sends the ready command; the buttons it disables come back when the matching
 * stored-frame call arrives. For several frames per capture, the series calls back into the same
 * arming steps for the next frame. List changes go to `list_` first and the list box is then
 * rebuilt from it. Thresholds reach the map generation only after the page has been read without a
 * warning.
 */
#include "calibration_commands.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "arming_refusal.h"
#include "bad_pixel_generation.h"
#include "bmp_export.h"
#include "calibration_paths.h"
#include "context_codec.h"
#include "control_ids.h"
#include "drive_paths.h"
#include "setting_file.h"

namespace ostrel::calibration {
namespace {

// The range is symmetric about 0, the position initialisePage sets. It spans 32766 positions, so
// about 256 page steps of 128 cross it.
constexpr int kBrightControlMin = -16383;
constexpr int kBrightControlMax = 16383;
constexpr int kBrightControlStep = 128;  // tick frequency and page size
constexpr int kContrastControlMin = -100;
constexpr int kContrastControlMax = 100;
constexpr int kContrastControlTicks = 1;
constexpr int kContrastControlPage = 10;

// Built on the first call and kept, so the returned reference stays valid for later callers.
const std::string& brightListPath() {
    static const std::string path = calibrationPath(kCalibrationFolder, kBrightListFileName);
    return path;
}

int controlId(CalibrationId control) {
    return id(control);
}

// The size test must come first, because std::equal reads prefix.size() characters of `text`. The
// casts keep std::tolower defined for characters above 127, which can be negative as plain char.
// An empty prefix matches every text.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

// The series callback holds `this`, so the object must stay at its address for as long as the
// series may call it.
CalibrationCommands::CalibrationCommands(ConsoleContext& ctx, DisplayOperations& display,
                                         const std::vector<std::uint8_t>& displayFrame)
    : ctx_(ctx),
      display_(display),
      displayFrame_(displayFrame),
      series_(ctx, [this](CaptureMode mode) { return armNextFrame(mode); }) {}

ControlAccess& CalibrationCommands::controls() const {
    return ctx_.calibrationControls();
}

void CalibrationCommands::initialisePage() {
    ControlAccess& c = controls();
    // The fixed texts set below replace the thresholds and the frame count shown here. `values_`
    // itself is not touched by them and takes them over only at the next readPageValues.
    writePageValues();
    showStatus(RefreshCalibrationStatus(services()));
    c.setText(controlId(CalibrationId::BrightHigh), "25");
    c.setText(controlId(CalibrationId::BrightLow), "25");
    c.setText(controlId(CalibrationId::DarkHigh), "900");
    c.setText(controlId(CalibrationId::DarkLow), "900");
    c.setText(controlId(CalibrationId::DarkFrameCount), "20");
    c.setText(controlId(CalibrationId::DarkAverageResult), "0");

    const bool listRead = LoadBrightList(list_, services(), brightListPath());
    showBrightList();
    // The test short-circuits: when the list was not read, Setting.ini is not written either.
    // Returning here also skips the reset of the model's display adjustments at the end.
    if (!listRead || !WriteDefaultSettingFile(services())) {
        return;  // the trackbars keep their default range
    }
    const int bright = controlId(CalibrationId::BrightControl);
    c.setRange(bright, kBrightControlMin, kBrightControlMax);
    c.setTickFrequency(bright, kBrightControlStep);
    c.setPageSize(bright, kBrightControlStep);
    c.setValue(bright, 0);
    const int contrast = controlId(CalibrationId::ContrastControl);
    c.setRange(contrast, kContrastControlMin, kContrastControlMax);
    c.setTickFrequency(contrast, kContrastControlTicks);
    c.setPageSize(contrast, kContrastControlPage);
    c.setValue(contrast, 0);
    ctx_.state.model.setDisplayAdjustments({});
}

void CalibrationCommands::warn(std::string text) {
    ctx_.messages.messageBox(
        {std::move(text), platform::CaptionSource::ApplicationTitle, platform::MessageIcon::Warning});
}

// Each field goes straight into `values_`, so a read that stops halfway leaves a mixture. With
// "abc" as the low dark value, both bright percentages are already new, while the dark values, the
// selected entry and the frame count are still the old ones. The chain of reads stops at the first
// failure, so the operator gets one warning at a time.
bool CalibrationCommands::readPageValues() {
    ControlAccess& c = controls();
    auto readPercent = [&](CalibrationId edit, float& value) {
        const std::optional<float> typed = parseRealText(c.text(controlId(edit)));
        if (!typed) {
            warn(std::string(kEnterNumberText));
            return false;
        }
        // Stored before the range test, so after a false result `values_` may hold a number
        // outside the limits and must not be used for a map.
        value = *typed;
        if (value < kPercentMin || value > kPercentMax) {
            warn(realRangeWarning(kPercentMin, kPercentMax));
            return false;
        }
        return true;
    };
    auto readUnsigned = [&](CalibrationId edit, std::uint32_t& value) {
        const std::optional<std::uint32_t> typed = parseUnsignedText(c.text(controlId(edit)));
        if (!typed) {
            warn(std::string(kEnterPositiveIntegerText));
            return false;
        }
        value = *typed;
        return true;
    };
    auto readDarkValue = [&](CalibrationId edit, std::uint32_t& value) {
        if (!readUnsigned(edit, value)) {
            return false;
        }
        if (value > kDarkValueMax) {  // the lower limit is 0
            warn(integerRangeWarning(kDarkValueMin, kDarkValueMax));
            return false;
        }
        return true;
    };
    if (!readPercent(CalibrationId::BrightHigh, values_.brightHigh) ||
        !readPercent(CalibrationId::BrightLow, values_.brightLow) ||
        !readDarkValue(CalibrationId::DarkLow, values_.darkLow) ||
        !readDarkValue(CalibrationId::DarkHigh, values_.darkHigh)) {
        return false;
    }
    const int list = controlId(CalibrationId::BrightList);
    values_.selectedEntry = c.itemText(list, c.selectedIndex(list));
    return readUnsigned(CalibrationId::DarkFrameCount, values_.darkFrameCount);
}

void CalibrationCommands::writePageValues() {
    ControlAccess& c = controls();
    c.setText(controlId(CalibrationId::BrightHigh), realText(values_.brightHigh));
    c.setText(controlId(CalibrationId::BrightLow), realText(values_.brightLow));
    c.setText(controlId(CalibrationId::DarkLow), unsignedText(values_.darkLow));
    c.setText(controlId(CalibrationId::DarkHigh), unsignedText(values_.darkHigh));
    // An empty entry would match the first item, so it is left out. The first item that begins
    // with the entry wins, whatever its case: "a_10" selects "A_100.raw" if that stands before
    // "A_10.raw". Without a match the selection is not changed.
    if (!values_.selectedEntry.empty()) {
        const int list = controlId(CalibrationId::BrightList);
        for (int i = 0; i < c.itemCount(list); ++i) {
            if (startsWithIgnoringCase(c.itemText(list, i), values_.selectedEntry)) {
                c.setSelectedIndex(list, i);
                break;
            }
        }
    }
    c.setText(controlId(CalibrationId::DarkFrameCount), unsignedText(values_.darkFrameCount));
}

void CalibrationCommands::showBrightList() {
    ControlAccess& c = controls();
    const int list = controlId(CalibrationId::BrightList);
    // Runs from the last item to the first, so that a removal does not shift the items still to be
    // removed.
    for (int i = c.itemCount(list) - 1; i >= 0; --i) {
        c.removeItem(list, i);
    }
    for (const std::string& entry : list_.entries()) {
        c.insertItem(list, -1, entry);
    }
}

void CalibrationCommands::showStatus(const CalibrationStatus& status) {
    controls().setText(controlId(CalibrationId::DarkStatus), std::string(statusText(status.darkFrame)));
    controls().setText(controlId(CalibrationId::BpmStatus), std::string(statusText(status.badPixelMap)));
}

// The callers pass 0 for a bright frame and 1 for a dark one. The unit is taken from the console
// state as it stands, so a caller must have made sure of a panel first.
void CalibrationCommands::sendCaptureCommand(int bit6) {
    registers::ContextCodec codec(ctx_);
    const RegisterWords words = codec->CollectRegisterWords(bit6);
    codec->SendRegisterWords(ctx_.state.unitId, words);
}

void CalibrationCommands::getBright() {
    if (ctx_.state.exposure.armed() || refusedWithoutPanel(ctx_, "Get Bright")) {
        return;  // one exposure per press; nothing sent without a panel
    }
    sendCaptureCommand(0);
    const int unit = ctx_.state.unitId;
    ctx_.state.captureMode = CaptureMode::Bright;
    // Mode and exposure are set before the ready command goes out, so a frame that answers it
    // finds the console already armed for a bright capture.
    ctx_.state.exposure.arm(CaptureMode::Bright);
    registers::ContextCodec codec(ctx_);
    codec->SendReadyCommand(unit, codec->ReadReadyCommand());
    ctx_.log.addLog("Get Bright!");
    // Both stay disabled until brightFrameStored. Get Bright itself remains enabled; a second
    // press is stopped by the armed test at the top.
    controls().setEnabled(controlId(CalibrationId::GetDark), false);
    controls().setEnabled(controlId(CalibrationId::BpmGenerate), false);
    beginSeries(CaptureMode::Bright);
}

void CalibrationCommands::getDark() {
    if (ctx_.state.exposure.armed() || refusedWithoutPanel(ctx_, "Get Dark")) {
        return;  // one exposure per press; nothing sent without a panel
    }
    const int unit = ctx_.state.unitId;
    sendCaptureCommand(1);
    ctx_.state.captureMode = CaptureMode::Dark;
    // As in getBright, arming comes before the ready command.
    ctx_.state.exposure.arm(CaptureMode::Dark);
    registers::ContextCodec codec(ctx_);
    codec->SendReadyCommand(unit, codec->ReadReadyCommand());
    ctx_.log.addLog("Get Dark!");
    // darkFrameStored enables these two again, so the pair here and the pair there must be kept
    // alike.
    controls().setEnabled(controlId(CalibrationId::GetBright), false);
    controls().setEnabled(controlId(CalibrationId::BpmGenerate), false);
    beginSeries(CaptureMode::Dark);
}

// The first frame is already armed when this runs. With a count of 1 or less no series starts;
// with 4, `series_` is given 4 and asks for further frames through armNextFrame. The progress text
// is cleared in either case, so nothing of an earlier series lingers.
void CalibrationCommands::beginSeries(CaptureMode mode) {
    controls().setText(controlId(CalibrationId::CaptureProgress), "");
    const int frames = ctx_.state.model.framesPerCapture();
    if (frames > 1) {
        series_.begin(mode, frames);
    }
}

// Called by the series, not by a button, so it leaves the buttons as the first press set them and
// writes no log line. The unit is tested again because it may have changed since the previous
// frame; on false, nothing has been sent or armed.
bool CalibrationCommands::armNextFrame(CaptureMode mode) {
    const int unit = ctx_.state.unitId;
    if (unit < 0) {
        return false;
    }
    sendCaptureCommand(mode == CaptureMode::Dark ? 1 : 0);
    ctx_.state.captureMode = mode;
    ctx_.state.exposure.arm(mode);
    registers::ContextCodec codec(ctx_);
    codec->SendReadyCommand(unit, codec->ReadReadyCommand());
    return true;
}

// The new name must be in `list_` before this call, since the box is filled from there.
void CalibrationCommands::brightFrameStored() {
    showBrightList();
    controls().setEnabled(controlId(CalibrationId::GetDark), true);
    controls().setEnabled(controlId(CalibrationId::BpmGenerate), true);
}

void CalibrationCommands::darkFrameStored(const CalibrationStatus& status) {
    showStatus(status);
    controls().setEnabled(controlId(CalibrationId::GetBright), true);
    controls().setEnabled(controlId(CalibrationId::BpmGenerate), true);
}

void CalibrationCommands::deleteSelectedBrightFile() {
    ControlAccess& c = controls();
    const int box = controlId(CalibrationId::BrightList);
    const int selected = c.selectedIndex(box);
    if (selected < 0) {
        return;
    }
    const std::string shown = c.itemText(box, selected);
    const auto& entries = list_.entries();
    // The box mirrors the model; should they ever disagree, the shown text decides which entry goes.
    std::size_t index = static_cast<std::size_t>(selected);
    // The bounds test guards the read of entries[index]. If row 2 shows B while entries[2] is C
    // and entries[1] is B, the search gives 1; a text found nowhere gives entries.size(), which
    // keeps deleteBrightFile from being called.
    if (index >= entries.size() || entries[index] != shown) {
        index = static_cast<std::size_t>(std::find(entries.begin(), entries.end(), shown) - entries.begin());
    }
    if (index < entries.size() && isPlainFileName(shown)) {
        // This rewrites the list file itself, so only the other branch has to save it.
        deleteBrightFile(list_, index, services());
    } else {
        // Not a name a file may be looked up by: it leaves the list and no file is touched.
        list_.removeAt(index);
        SaveBrightList(list_, services(), brightListPath());
    }
    showBrightList();
}

void CalibrationCommands::GenerateBadPixelMap() {
    // A threshold the operator has to correct first: a map from the values before it would be wrong.
    if (!readPageValues()) {
        return;
    }
    // The indicator is optional, and calling an empty std::function would throw.
    if (busy_) {
        busy_(true);
    }
    // The namespace is needed: the bare name would find this member function instead.
    const BadPixelMapResult result = calibration::GenerateBadPixelMap(list_, values_.thresholds(), services());
    if (busy_) {
        busy_(false);
    }
    // Without a status in the result, the two status boxes keep their texts.
    if (result.status) {
        showStatus(*result.status);
    }
}

void CalibrationCommands::brightControlReleased() {
    const int position = controls().value(controlId(CalibrationId::BrightControl));
    // Works on a copy of the current adjustments, so the contrast survives a change of brightness.
    // The model is updated before the frame is rebuilt, and painting comes last so that it shows
    // the rebuilt frame.
    DisplayAdjustments adjustments = ctx_.state.model.displayAdjustments();
    adjustments.brightValue = position;
    ctx_.state.model.setDisplayAdjustments(adjustments);
    display_.buildDisplayFrame(kWholeFrameBand, 0);
    controls().setText(controlId(CalibrationId::BrightText), std::to_string(position));
    display_.paintDisplay();
}

// Mirrors brightControlReleased: only the contrast value changes, and the order of model, rebuild
// and paint is the same.
void CalibrationCommands::contrastControlReleased() {
    const int position = controls().value(controlId(CalibrationId::ContrastControl));
    DisplayAdjustments adjustments = ctx_.state.model.displayAdjustments();
    adjustments.contrastValue = position;
    ctx_.state.model.setDisplayAdjustments(adjustments);
    display_.buildDisplayFrame(kWholeFrameBand, 0);
    controls().setText(controlId(CalibrationId::ContrastText), std::to_string(position));
    display_.paintDisplay();
}

void CalibrationCommands::SaveDisplayBmp() {
    platform::SaveFileRequest request;
    // The console's current folder is the root of drive C.
    request.proposedPath = (ctx_.drives.toHost("C:\\") / "*.bmp").string();
    request.filterLabel = "Save files(*.bmp)";
    request.filterPattern = "*.bmp";
    request.confirmOverwrite = true;
    const std::optional<std::string> chosen = ctx_.messages.saveFile(request);
    // Without a chosen file, nothing is written, logged or shown.
    if (!chosen) {
        return;
    }
    // The path written and the path shown both come from this one result, so the log and the edit
    // name the file actually written even if it differs from the operator's choice.
    const std::string path = bmpPathFor(*chosen);
    const std::string shown = ctx_.drives.driveForm(path);
    if (!calibration::SaveDisplayBmp(ctx_.drives.toHost(path), displayFrame_)) {
        // Edit 1035 keeps naming the last file that was written.
        const std::string failure = shown + std::string(kCantWriteFileText);
        ctx_.log.addLog(failure);
        warn(failure);
        return;
    }
    controls().setText(controlId(CalibrationId::BmpPath), shown);
    ctx_.log.addLog("BMP written: " + shown);
}

}  // namespace ostrel::calibration
