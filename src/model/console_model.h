#pragma once
// What the console's state is, without any Qt: the register fields, the Acquisition page's switches, rotation,
// normalization, image folder and file name, the display adjustments, the current exam and the exposures the
// panel owes. Pages show it and forward the operator's input to it; commands and stages act on it. Listeners
// are told after every change, on the thread that made it (the UI thread).
#include <string>
#include <vector>

#include "capture_mode.h"
#include "display_adjustments.h"
#include "exam_record.h"
#include "exposure_state.h"
#include "frame_settings.h"
#include "register_fields.h"
#include "register_words.h"

namespace ostrel {

// The Acquisition page's settings that the correction, the save and the picture read.
struct AcquisitionSettings {
    bool gainCorrection = false;
    bool offsetCorrection = false;
    bool badPixelCorrection = false;
    bool gFilter = false;
    bool fullLoadImage = false;
    int rotationIndex = 0;   // the Rotation list's entry: 0, 90, 180 or 270 degrees clockwise
    int normalization = -1;  // the Normalization list's entry, the picture's shift (-1: none)
    std::string imageFolder;
    std::string fileName;
    bool operator==(const AcquisitionSettings&) const = default;
};

class ConsoleModelListener {
public:
    virtual ~ConsoleModelListener() = default;
    // The fields of that register were shown (set by a command, changed or not) or changed by input.
    virtual void registerFieldsChanged(Register) {}
    virtual void acquisitionSettingsChanged() {}
    virtual void displayAdjustmentsChanged() {}
    virtual void exposureChanged() {}
    virtual void examChanged() {}
    virtual void framesPerCaptureChanged() {}
};

class ConsoleModel {
public:
    ConsoleModel();
    ~ConsoleModel();
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

    // A listener stays until removed; it must be removed before it goes.
    void addListener(ConsoleModelListener& listener);
    void removeListener(const ConsoleModelListener& listener);

    const RegisterFields& registerFields() const { return registerFields_; }
    // A command shows a register: its fields reach every page even when they did not change.
    void showRegisterFields(Register shown, const RegisterFields& fields);
    // The operator changed a field of that register; listeners hear of it only when a value changed.
    void inputRegisterFields(Register changed, const RegisterFields& fields);

    const AcquisitionSettings& acquisitionSettings() const { return acquisition_; }
    void setAcquisitionSettings(const AcquisitionSettings& settings);

    DisplayAdjustments displayAdjustments() const { return display_; }
    void setDisplayAdjustments(const DisplayAdjustments& adjustments);

    // The exam under way, if any; every arming takes it with the other settings.
    const std::optional<ExamRecord>& exam() const { return exam_; }
    void setExam(std::optional<ExamRecord> exam);
    // How many frames Get Bright and Get Dark average into one reference (1: the single frame). Values below 1
    // are taken as 1.
    int framesPerCapture() const { return framesPerCapture_; }
    void setFramesPerCapture(int frames);

    // The settings a frame armed now is handled with; every arming takes them.
    FrameSettings frameSettings() const;

    // The armings the panel still owes a frame for; listeners hear of every change (exposureChanged).
    ExposureState exposure;

private:
    template <class Call>
    void tell(Call call);

    RegisterFields registerFields_;
    AcquisitionSettings acquisition_;
    DisplayAdjustments display_;
    std::optional<ExamRecord> exam_;
    int framesPerCapture_ = 1;
    std::vector<ConsoleModelListener*> listeners_;
};

}  // namespace ostrel
