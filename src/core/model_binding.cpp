/*
 * Keeps the controls of one window and the ConsoleModel in step in both directions. A change in a
 * control arrives at controlChanged, and takeControl copies the control's state into the model;
 * the model's change callbacks then write back to those controls whose state differs. A constant
 * table ties each register control to its window, its register and its field, so both directions
 * work from the same rows. While a control is being taken, forwarding_ holds its id so that the
 * callbacks leave it alone. Construction first brings controls and model together and only then
 * starts listening on both sides.
 */
#include "model_binding.h"

#include <span>

#include "control_ids.h"
#include "field_text.h"

namespace ostrel {

namespace {

// Decides how a control's state becomes a number: a List by its selected index, an Edit by the
// number in its text, an OptionBit by its check mark as one bit of the option word.
enum class Kind { List, Edit, OptionBit };

// With the member pointers as template arguments, each use becomes a plain function of one common
// type, so fields of different record types fit in one constant table. For example,
// fieldOf<&R::gateMode, &GateModeFields::Speed>(f) is f.gateMode.Speed. The returned reference
// serves both reading and writing.
template <auto Record, auto Field>
std::int32_t& fieldOf(RegisterFields& f) {
    return (f.*Record).*Field;
}

// One row of the table: where a control is and which part of RegisterFields it stands for.
struct RegisterControl {
    ControlsOf window;
    int control;
    // The register named to the model when this control changes, and the one whose change notice
    // refreshes this control.
    Register shown;
    Kind kind;
    // Null for option bits, so kind must be tested before this is called.
    std::int32_t& (*field)(RegisterFields&) = nullptr;
    // Position in the option word; read only for OptionBit rows.
    int bit = 0;
};

constexpr RegisterControl setting(SettingId control, Register r, Kind kind, std::int32_t& (*field)(RegisterFields&)) {
    return {ControlsOf::Setting, id(control), r, kind, field};
}
constexpr RegisterControl readyCommand(AcquisitionId control, std::int32_t& (*field)(RegisterFields&)) {
    return {ControlsOf::Acquisition, id(control), Register::ReadyCommand, Kind::List, field};
}
// The bit number picks both the check box and the place in the option word, so the two cannot
// drift apart.
constexpr RegisterControl optionBox(int bit) {
    return {ControlsOf::Acquisition, optionBoxId(bit), Register::Option, Kind::OptionBit, nullptr, bit};
}

using R = RegisterFields;
// In the order each register's controls have always been shown.
constexpr RegisterControl kRegisterControls[] = {
    setting(SettingId::LineOutputMode, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::LineOutputMode>),
    setting(SettingId::ShiftDirection, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::ShiftDirection>),
    setting(SettingId::OperationMode, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::OperationMode>),
    setting(SettingId::SimulationMode, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::SimulationMode>),
    setting(SettingId::RoicControlBuf, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::ROICControlBuf>),
    setting(SettingId::Speed, Register::GateMode, Kind::List, &fieldOf<&R::gateMode, &GateModeFields::Speed>),
    setting(SettingId::EosOrder, Register::GateMode, Kind::List, &fieldOf<&R::gateMode, &GateModeFields::EOSOrder>),
    setting(SettingId::EosDnTiming, Register::GateMode, Kind::List,
            &fieldOf<&R::gateMode, &GateModeFields::EOSDNTiming>),
    setting(SettingId::Intb, Register::GateMode, Kind::List, &fieldOf<&R::gateMode, &GateModeFields::INTB>),
    setting(SettingId::Fctrl, Register::GateMode, Kind::List, &fieldOf<&R::gateMode, &GateModeFields::FCTRL>),
    setting(SettingId::Ag, Register::GateMode, Kind::List, &fieldOf<&R::gateMode, &GateModeFields::AG>),
    setting(SettingId::CpvCap, Register::GateTimingValue, Kind::Edit,
            &fieldOf<&R::gateTimingValue, &GateTimingValueFields::CPVCAP>),
    setting(SettingId::CpvRdy, Register::GateTimingValue, Kind::Edit,
            &fieldOf<&R::gateTimingValue, &GateTimingValueFields::CPVRDY>),
    setting(SettingId::Expper, Register::GateTiming, Kind::Edit, &fieldOf<&R::gateTiming, &GateTimingFields::EXPPER>),
    setting(SettingId::Sh1, Register::GateTiming, Kind::Edit, &fieldOf<&R::gateTiming, &GateTimingFields::SH1>),
    setting(SettingId::CpvToCpv, Register::GateTiming, Kind::Edit,
            &fieldOf<&R::gateTiming, &GateTimingFields::CPVtoCPV>),
    setting(SettingId::TransmitStartVLine, Register::ReadyTiming, Kind::Edit,
            &fieldOf<&R::readyTiming, &ReadyTimingFields::TransmitStartVLine>),
    setting(SettingId::ElToRdy, Register::ReadyTiming, Kind::Edit,
            &fieldOf<&R::readyTiming, &ReadyTimingFields::ELtoRDY>),
    setting(SettingId::ElControl, Register::ELTiming, Kind::List, &fieldOf<&R::elTiming, &ELTimingFields::ELControl>),
    setting(SettingId::ElPulseWidth, Register::ELTiming, Kind::Edit,
            &fieldOf<&R::elTiming, &ELTimingFields::ELPulseWidth>),
    setting(SettingId::ElPeriod, Register::ELTiming, Kind::Edit, &fieldOf<&R::elTiming, &ELTimingFields::ELPeriod>),
    setting(SettingId::Gscani, Register::ChargeTiming, Kind::Edit,
            &fieldOf<&R::chargeTiming, &ChargeTimingFields::GSCANI>),
    setting(SettingId::Gloop, Register::ChargeTiming, Kind::Edit,
            &fieldOf<&R::chargeTiming, &ChargeTimingFields::GLOOP>),
    setting(SettingId::Sh0, Register::ChargeTiming, Kind::Edit, &fieldOf<&R::chargeTiming, &ChargeTimingFields::SH0>),
    setting(SettingId::DetectorReady, Register::IRCustom, Kind::List,
            &fieldOf<&R::irCustom, &IRCustomFields::DetectorReady>),
    setting(SettingId::DetectorReadyTime, Register::IRCustom, Kind::Edit,
            &fieldOf<&R::irCustom, &IRCustomFields::DetectorReadyTime>),
    readyCommand(AcquisitionId::LedRsv1, &fieldOf<&R::readyCommand, &ReadyCommandFields::LED_RSV1>),
    readyCommand(AcquisitionId::LedRsv0, &fieldOf<&R::readyCommand, &ReadyCommandFields::LED_RSV0>),
    readyCommand(AcquisitionId::CaptureMemoryTest, &fieldOf<&R::readyCommand, &ReadyCommandFields::CaptureMemoryTest>),
    readyCommand(AcquisitionId::Act, &fieldOf<&R::readyCommand, &ReadyCommandFields::ACT>),
    readyCommand(AcquisitionId::Hsm, &fieldOf<&R::readyCommand, &ReadyCommandFields::HSM>),
    readyCommand(AcquisitionId::ReadyToStart, &fieldOf<&R::readyCommand, &ReadyCommandFields::ReadyToStart>),
    optionBox(0),
    optionBox(1),
    optionBox(2),
    optionBox(3),
    optionBox(4),
    optionBox(5),
    optionBox(6),
    optionBox(7),
};

// The Acquisition page's switches.
constexpr std::pair<AcquisitionId, bool AcquisitionSettings::*> kSwitchBoxes[] = {
    {AcquisitionId::GainCorrection, &AcquisitionSettings::gainCorrection},
    {AcquisitionId::OffsetCorrection, &AcquisitionSettings::offsetCorrection},
    {AcquisitionId::BpmCorrection, &AcquisitionSettings::badPixelCorrection},
    {AcquisitionId::GFilter, &AcquisitionSettings::gFilter},
    {AcquisitionId::FullLoadImage, &AcquisitionSettings::fullLoadImage},
};
// The position in this array is the rotationIndex kept in the settings: Rotate180 stands at 2.
// Reordering the entries would change what a stored index means.
constexpr AcquisitionId kRotationRadios[] = {AcquisitionId::Rotate0, AcquisitionId::Rotate90, AcquisitionId::Rotate180,
                                             AcquisitionId::Rotate270};

// The display adjustments are taken when the operator lets go of a trackbar (a command); shown here.
constexpr CalibrationId kBrightTrackbar = CalibrationId::BrightControl;
constexpr CalibrationId kContrastTrackbar = CalibrationId::ContrastControl;
constexpr CalibrationId kFramesPerCaptureBox = CalibrationId::FramesPerCapture;

// For List and Edit rows only; an OptionBit row would be read as a list, so takeField deals with
// those before coming here. A list with nothing selected gives -1.
std::int32_t readField(const ControlAccess& c, const RegisterControl& rc) {
    return rc.kind == Kind::Edit ? parseLeadingInt(c.text(rc.control)) : c.selectedIndex(rc.control);
}

void showField(ControlAccess& c, const RegisterControl& rc, const RegisterFields& f) {
    if (rc.kind == Kind::OptionBit) {
        // With option 0x0A, bit 3 gives (0x0A >> 3) & 1 = 1 and the box is checked, while bit 2
        // gives 0.
        const bool set = ((f.option >> rc.bit) & 1u) != 0;
        // Writes only on a difference, here and in the other show steps, because a write that
        // changes a control is reported to the listener and would come back as a fresh input.
        if (c.isChecked(rc.control) != set) {
            c.setChecked(rc.control, set);
        }
        return;
    }
    // The accessor needs a mutable record, so the value is read from a copy of the const one.
    RegisterFields copy = f;
    const std::int32_t value = rc.field(copy);
    if (rc.kind == Kind::Edit) {
        const std::string text = formatInt(value);
        // Compares text, not numbers: an edit whose text differs from formatInt's form is
        // rewritten even if it parses to the same value.
        if (c.text(rc.control) != text) {
            c.setText(rc.control, text);
        }
    } else if (c.selectedIndex(rc.control) != value) {
        // A value with no matching item clears the selection, as ControlAccess lays down.
        c.setSelectedIndex(rc.control, value);
    }
}

void takeField(const ControlAccess& c, const RegisterControl& rc, RegisterFields& f) {
    if (rc.kind == Kind::OptionBit) {
        // Changes one bit and keeps the rest. For bit 3 the mask is 8: checking turns 0x01 into
        // 0x09, unchecking turns 0x09 back into 0x01.
        const std::uint32_t mask = 1u << rc.bit;
        f.option = c.isChecked(rc.control) ? (f.option | mask) : (f.option & ~mask);
    } else {
        rc.field(f) = readField(c, rc);
    }
}

}  // namespace

ModelBinding::ModelBinding(ControlsOf window, ConsoleModel& model, ControlAccess& controls)
    : window_(window), model_(model), controls_(controls), forwarding_(kNoControlId) {
    // The window as created is the operator's starting point.
    for (const RegisterControl& rc : kRegisterControls) {
        // Controls that the window does not have are skipped, so the model keeps its own value for
        // them.
        if (rc.window == window_ && controls_.has(rc.control)) {
            takeControl(rc.control);
        }
    }
    if (window_ == ControlsOf::Acquisition) {
        for (const auto& [box, member] : kSwitchBoxes) {
            if (controls_.has(id(box))) {
                takeControl(id(box));
            }
        }
        // An unchecked radio leaves the rotation as it is, so taking all four yields the checked
        // one's index, or the model's old index when none is checked.
        for (AcquisitionId radio : kRotationRadios) {
            if (controls_.has(id(radio))) {
                takeControl(id(radio));
            }
        }
        for (AcquisitionId control : {AcquisitionId::Normalization, AcquisitionId::FileName}) {
            if (controls_.has(id(control))) {
                takeControl(id(control));
            }
        }
    }
    if (window_ == ControlsOf::Calibration && controls_.has(id(kFramesPerCaptureBox))) {
        // The settings file is the starting point here: the box shows what the model took from it.
        controls_.setValue(id(kFramesPerCaptureBox), model_.framesPerCapture());
    }
    // Listening starts last. Were it to start before the controls were taken, a notice caused by
    // the first one could write the model's older values over its neighbours before they had been
    // read.
    model_.addListener(*this);
    // The controls hold a single listener, so this replaces one set earlier.
    controls_.setChangeListener(this);
}

// Uses the model, which must therefore outlive this object, but does not touch the controls. If
// the controls live longer, release() has to come first, or they keep a pointer to a destroyed
// listener.
ModelBinding::~ModelBinding() {
    model_.removeListener(*this);
}

// Detaches from both sides while the controls still exist. The destructor removes the model
// listener again afterwards.
void ModelBinding::release() {
    controls_.setChangeListener(nullptr);
    model_.removeListener(*this);
}

void ModelBinding::controlChanged(int id) {
    // Calls can nest: taking control A may make the model update control B, whose write reports B
    // here. Restoring the outer id on the way out keeps A protected for the rest of its own
    // update.
    const int outer = forwarding_;
    forwarding_ = id;
    takeControl(id);
    forwarding_ = outer;
}

// Looks the id up in the register table first, then among the window's other controls. In the
// Setting and Calibration windows an id found nowhere changes nothing.
void ModelBinding::takeControl(int control) {
    for (const RegisterControl& rc : kRegisterControls) {
        if (rc.window == window_ && rc.control == control) {
            // Starts from the model's current fields and replaces one, so the register's other
            // fields keep the model's values rather than being read from their controls.
            RegisterFields fields = model_.registerFields();
            takeField(controls_, rc, fields);
            model_.inputRegisterFields(rc.shown, fields);
            return;
        }
    }
    if (window_ == ControlsOf::Calibration && control == id(kFramesPerCaptureBox)) {
        model_.setFramesPerCapture(controls_.value(control));
        return;
    }
    if (window_ == ControlsOf::Acquisition) {
        // Read, change one member, write back. An id that matches none of the cases below hands
        // the settings back as they were.
        AcquisitionSettings settings = model_.acquisitionSettings();
        for (const auto& [box, member] : kSwitchBoxes) {
            if (id(box) == control) {
                settings.*member = controls_.isChecked(control);
            }
        }
        for (std::size_t index = 0; index < std::size(kRotationRadios); ++index) {
            // Unchecking a radio button says nothing; the one checked instead tells its rotation.
            if (id(kRotationRadios[index]) == control && controls_.isChecked(control)) {
                // Checking Rotate90, the second radio, stores 1.
                settings.rotationIndex = static_cast<int>(index);
            }
        }
        if (control == id(AcquisitionId::Normalization)) {
            settings.normalization = controls_.selectedIndex(control);
        } else if (control == id(AcquisitionId::FileName)) {
            settings.fileName = controls_.text(control);
        }
        model_.setAcquisitionSettings(settings);
    }
}

void ModelBinding::registerFieldsChanged(Register shown) {
    // One copy serves the whole pass, so the controls are all shown from the same state even if a
    // write below leads to another model change.
    const RegisterFields fields = model_.registerFields();
    for (const RegisterControl& rc : kRegisterControls) {
        // The control whose change is being taken is passed over: an edit in mid-typing may hold
        // text unlike the formatted value, and writing it would alter the text under the
        // operator's hands.
        if (rc.window == window_ && rc.shown == shown && !forwarding(rc.control)) {
            showField(controls_, rc, fields);
        }
    }
}

void ModelBinding::acquisitionSettingsChanged() {
    if (window_ != ControlsOf::Acquisition) {
        return;
    }
    const AcquisitionSettings s = model_.acquisitionSettings();
    for (const auto& [box, member] : kSwitchBoxes) {
        if (!forwarding(id(box)) && controls_.isChecked(id(box)) != s.*member) {
            controls_.setChecked(id(box), s.*member);
        }
    }
    // Valid indexes are 0 to 3; with any other the radios stay as they are. The test has to come
    // before the cast to an unsigned array index.
    if (s.rotationIndex >= 0 && s.rotationIndex < static_cast<int>(std::size(kRotationRadios))) {
        const int radio = id(kRotationRadios[static_cast<std::size_t>(s.rotationIndex)]);
        if (!forwarding(radio) && !controls_.isChecked(radio)) {
            // Checks the wanted radio only; no other radio is unchecked here.
            controls_.setChecked(radio, true);
        }
    }
    const int normalization = id(AcquisitionId::Normalization);
    if (!forwarding(normalization) && controls_.selectedIndex(normalization) != s.normalization) {
        controls_.setSelectedIndex(normalization, s.normalization);
    }
    const int fileName = id(AcquisitionId::FileName);
    if (!forwarding(fileName) && controls_.text(fileName) != s.fileName) {
        controls_.setText(fileName, s.fileName);
    }
}

// Runs from model to trackbars only: takeControl has no case for them, so a moving thumb does not
// reach the model through this class.
void ModelBinding::displayAdjustmentsChanged() {
    if (window_ != ControlsOf::Calibration) {
        return;
    }
    const DisplayAdjustments a = model_.displayAdjustments();
    for (const auto& [trackbar, value] :
         {std::pair{kBrightTrackbar, a.brightValue}, std::pair{kContrastTrackbar, a.contrastValue}}) {
        if (!forwarding(id(trackbar)) && controls_.value(id(trackbar)) != value) {
            controls_.setValue(id(trackbar), value);
        }
    }
}

void ModelBinding::framesPerCaptureChanged() {
    const int box = id(kFramesPerCaptureBox);
    // A change that began in the box itself is not written back into it; one from elsewhere is
    // shown when the numbers differ.
    if (window_ == ControlsOf::Calibration && !forwarding(box) && controls_.value(box) != model_.framesPerCapture()) {
        controls_.setValue(box, model_.framesPerCapture());
    }
}

}  // namespace ostrel
