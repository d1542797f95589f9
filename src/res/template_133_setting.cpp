/*
 * Describes the setting page as constant data. Item lists come first, then shared flag sets, then
 * the control table that uses both, then the template, which setting() returns by reference. The
 * controls fall into three parts: the connection and basic parameters are visible, the microsecond
 * and millisecond timings start hidden until administrator mode, and the rest stay hidden. Hidden
 * rows are still controls of the template, so findControl reaches those that have an id.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using S = SettingId;

// This list has no kSorted, so Enable is index 0. Sorting would put Disable first and swap the
// meaning of the two indexes.
constexpr std::string_view kDetectorReady[] = {"Enable", "Disable"};
// Auto, Semi-Auto and Manual are indexes 0, 1 and 2. With kSorted the order would become Auto,
// Manual, Semi-Auto, and the last two would trade places.
constexpr std::string_view kOperationMode[] = {"Auto Mode", "Semi-Auto Mode", "Manual Mode"};
constexpr std::string_view kSpeed[] = {"4MHz Operation", "Over 4MHz Operation"};
constexpr std::string_view kAg[] = {"1.0pF", "1.2pF", "1.4pF", "1.6pF", "1.8pF", "2.0pF", "2.2pF", "2.4pF"};
// Must stay unsorted, since text order would put AMP Input Off before Normal Operation.
constexpr std::string_view kIntb[] = {"Normal Operation", "AMP Input Off"};
// 30KHz is index 0 although its text sorts after 15KHz, so this list must stay unsorted too.
constexpr std::string_view kFctrl[] = {"30KHz(5.3uS), SH1(Time)>53uS", "15KHz(10.6uS), SH1(Time) > 106uS"};
// The sorted lists hold their items in sorted order, which is their index order.
constexpr std::string_view kLineOutputMode[] = {"512 Line Output Mode", "540 Line Output Mode"};
constexpr std::string_view kShiftDirection[] = {"Left Shift Direction", "Right Shift Direction"};
constexpr std::string_view kSimulationMode[] = {"Normal Mode", "Simulation Mode"};
constexpr std::string_view kRoicControlBuf[] = {"ROIC Control Buf Off", "ROIC Control Buf On"};
constexpr std::string_view kEosOrder[] = {"Start->EOSDN->EOSUP", "Start->EOSUP->EOSDN"};
// Both texts begin with Ch#262 and differ in the next character: a space sorts before a Hangul
// syllable, so this is sorted order. The first says that EOSDN occurs at the FSR clock following
// Ch#262, the second that it occurs at Ch#262 itself.
constexpr std::string_view kEosDnTiming[] = {"Ch#262 다음 FSR Clock에 EOSDN 발생", "Ch#262에 EOSDN 발생"};
// On is index 0 here, the reverse of the ROIC Control Buf list, where Off is 0. Adding kSorted to
// this control would flip the two.
constexpr std::string_view kElControl[] = {"EL Control Out On", "EL Control Out Off"};
constexpr std::string_view kTimeUnit[] = {"mSec", "Sec"};

// Leaves out kAutoHScroll, which the port field adds in its own row.
constexpr ControlFlags kEdit = kBorder | kCentered;
// Sorting is not part of the common set; the six lists from line output mode to EOSDN timing add
// kSorted in their rows.
constexpr ControlFlags kList = kVScroll;
// Shown only in administrator mode.
constexpr ControlFlags kAdmin = kHidden;
// The same bit as kAdmin, so nothing in the finished table separates the two groups. Code that
// reveals the administrator controls has to go by their ids; showing whatever is hidden would
// bring these up as well.
constexpr ControlFlags kNeverShown = kHidden;

// Administrator rows carry ids even on labels, units and group boxes, since code must address them
// to show them. A row added there needs its own SettingId, whereas labels in the never-shown part
// use kNoControlId. Detector Ready is visible but starts disabled, so the user cannot change it
// unless code enables it. Speed, AG, INTB, FCTRL and the transmit start line are both hidden and
// disabled, and clearing just one of the flags would not make them usable. The never-shown rows
// start at x 280 or beyond, except Set Network at x 209, which relies on kHidden.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::GroupBox, "Network Setting", {7, 4, 261, 43}, kGroupStart},
    {kNoControlId, K::StaticText, "IP Address :", {16, 16, 40, 8}, 0},
    {id(S::PanelAddress), K::IpAddress, "", {65, 14, 75, 13}, kGroupStart},
    {kNoControlId, K::StaticText, "Port Number", {16, 32, 41, 8}, 0},
    {id(S::Port), K::Edit, "", {65, 30, 75, 13}, kEdit | kAutoHScroll},
    {id(S::Connect), K::DefaultPushButton, "Connect", {148, 14, 55, 14}, 0},
    {id(S::Disconnect), K::DefaultPushButton, "Disconnect", {208, 14, 55, 14}, 0},
    {id(S::Initial), K::DefaultPushButton, "Initial", {148, 29, 55, 14}, 0},
    {id(S::Reset), K::DefaultPushButton, "Reset", {208, 29, 55, 14}, 0},

    {kNoControlId, K::GroupBox, "Parameter Setting", {7, 49, 261, 54}, kGroupStart},
    {kNoControlId, K::StaticText, "Detector Ready", {16, 62, 52, 8}, 0},
    {id(S::DetectorReady), K::DropDownList, "", {69, 60, 48, 39}, kList | kDisabled, kDetectorReady},
    {kNoControlId, K::StaticText, "Detector Ready Time", {127, 61, 68, 8}, 0},
    {id(S::DetectorReadyTime), K::Edit, "", {205, 59, 29, 12}, kEdit},
    {kNoControlId, K::StaticText, "mSec", {239, 60, 18, 8}, 0},
    {kNoControlId, K::StaticText, "EXPPER (Expose Period Time)", {16, 75, 95, 8}, 0},
    {id(S::Expper), K::Edit, "", {205, 73, 29, 12}, kEdit},
    {kNoControlId, K::StaticText, "mSec", {239, 75, 18, 8}, 0},
    {kNoControlId, K::StaticText, "Operation Mode", {16, 87, 52, 8}, 0},
    {id(S::OperationMode), K::DropDownList, "", {155, 87, 104, 12}, kList, kOperationMode},

    // Administrator mode: the microsecond timings.
    {id(S::MicrosecondGroup), K::GroupBox, "", {7, 104, 261, 67}, kAdmin | kGroupStart},
    {id(S::CpvCapLabel), K::StaticText, "CPVCAP (CPV Width, ROIC Read Out Time)", {16, 117, 186, 8}, kAdmin},
    {id(S::CpvCap), K::Edit, "", {205, 115, 29, 12}, kAdmin | kEdit},
    {id(S::CpvCapUnit), K::StaticText, "uSec", {239, 117, 18, 8}, kAdmin},
    {id(S::CpvToCpvLabel),
     K::StaticText,
     "CPVtoCPV (CPV1 to CPV2 Delay Time on Ready Period)",
     {16, 130, 186, 8},
     kAdmin},
    {id(S::CpvToCpv), K::Edit, "", {205, 128, 29, 12}, kAdmin | kEdit},
    {id(S::CpvToCpvUnit), K::StaticText, "uSec", {239, 130, 18, 8}, kAdmin},
    {id(S::CpvRdyLabel), K::StaticText, "CPVRDY (CPV Width on Ready Period Time)", {16, 142, 186, 8}, kAdmin},
    {id(S::CpvRdy), K::Edit, "", {205, 140, 29, 12}, kAdmin | kEdit},
    {id(S::CpvRdyUnit), K::StaticText, "uSec", {239, 142, 18, 8}, kAdmin},
    {id(S::Sh0Label), K::StaticText, "Charge Integration Timing              SH0", {14, 153, 130, 8}, kAdmin},
    {id(S::Sh0), K::Edit, "", {146, 152, 29, 12}, kAdmin | kEdit},
    {id(S::Sh1Label), K::StaticText, "SH1", {189, 153, 16, 8}, kAdmin},
    {id(S::Sh1), K::Edit, "", {208, 152, 29, 12}, kAdmin | kEdit},
    {id(S::ShUnit), K::StaticText, "uSec", {239, 153, 18, 8}, kAdmin},
    // Administrator mode: the millisecond timings.
    {id(S::MillisecondGroup), K::GroupBox, "", {7, 171, 261, 57}, kAdmin | kGroupStart},
    {id(S::ElToRdyLabel), K::StaticText, "ELtoRDY (EL to Gate IC Start Delay Time)", {16, 185, 186, 8}, kAdmin},
    {id(S::ElToRdy), K::Edit, "", {205, 183, 29, 12}, kAdmin | kEdit},
    {id(S::ElToRdyUnit), K::StaticText, "mSec", {239, 185, 18, 8}, kAdmin},
    {id(S::GscaniLabel), K::StaticText, "GSCANI (Gate Scan Interval)", {16, 199, 186, 8}, kAdmin},
    {id(S::Gscani), K::Edit, "", {205, 197, 29, 12}, kAdmin | kEdit},
    {id(S::GscaniUnit), K::StaticText, "mSec", {239, 199, 18, 8}, kAdmin},
    {id(S::GloopLabel),
     K::StaticText,
     "GLOOP (Gate IC SCAN Loop Number on READY Activated)",
     {16, 213, 186, 8},
     kAdmin},
    {id(S::Gloop), K::Edit, "", {205, 211, 29, 12}, kAdmin | kEdit},
    {id(S::GloopUnit), K::StaticText, "mSec", {239, 213, 18, 8}, kAdmin},

    // Never shown. The places of most of these are ours: they sit outside the
    // part of the page that the tab shows.
    {id(S::SetNetwork), K::DefaultPushButton, "Set Network", {209, 269, 55, 14}, kNeverShown | kGroupStart},
    {kNoControlId, K::GroupBox, "Timing Chart", {280, 4, 343, 150}, kNeverShown | kGroupStart},
    {id(S::TimingChart), K::StaticFrame, "", {288, 16, 327, 132}, kNeverShown},
    {kNoControlId, K::GroupBox, "EL Control", {280, 158, 343, 34}, kNeverShown | kGroupStart},
    {id(S::ElControl), K::DropDownList, "", {288, 171, 80, 40}, kNeverShown | kList, kElControl},
    {kNoControlId, K::StaticText, "EL Pulse Width", {378, 173, 52, 8}, kNeverShown},
    {id(S::ElPulseWidth), K::Edit, "", {432, 171, 29, 12}, kNeverShown | kEdit},
    {kNoControlId, K::StaticText, "mSec", {465, 173, 18, 8}, kNeverShown},
    {kNoControlId, K::StaticText, "EL Period", {494, 173, 34, 8}, kNeverShown},
    {id(S::ElPeriod), K::Edit, "", {532, 171, 29, 12}, kNeverShown | kEdit},
    {kNoControlId, K::StaticText, "mSec", {565, 173, 18, 8}, kNeverShown},
    {kNoControlId, K::GroupBox, "", {280, 196, 343, 64}, kNeverShown | kGroupStart},
    {id(S::LineOutputMode), K::DropDownList, "", {288, 208, 160, 30}, kNeverShown | kList | kSorted, kLineOutputMode},
    {id(S::ShiftDirection), K::DropDownList, "", {456, 208, 160, 30}, kNeverShown | kList | kSorted, kShiftDirection},
    {id(S::SimulationMode), K::DropDownList, "", {288, 224, 160, 30}, kNeverShown | kList | kSorted, kSimulationMode},
    {id(S::RoicControlBuf), K::DropDownList, "", {456, 224, 160, 30}, kNeverShown | kList | kSorted, kRoicControlBuf},
    {id(S::EosOrder), K::DropDownList, "", {288, 240, 160, 30}, kNeverShown | kList | kSorted, kEosOrder},
    {id(S::EosDnTiming), K::DropDownList, "", {456, 240, 160, 30}, kNeverShown | kList | kSorted, kEosDnTiming},
    {kNoControlId, K::GroupBox, "Speed", {280, 264, 168, 30}, kNeverShown | kDisabled | kGroupStart},
    {id(S::Speed), K::DropDownList, "", {288, 276, 152, 30}, kNeverShown | kDisabled | kList, kSpeed},
    {kNoControlId, K::GroupBox, "AG", {455, 264, 168, 30}, kNeverShown | kDisabled | kGroupStart},
    {id(S::Ag), K::DropDownList, "", {463, 276, 152, 100}, kNeverShown | kDisabled | kList, kAg},
    {kNoControlId,
     K::GroupBox,
     "INTB, TFT Amp - Noise Test",
     {280, 298, 168, 30},
     kNeverShown | kDisabled | kGroupStart},
    {id(S::Intb), K::DropDownList, "", {288, 310, 152, 30}, kNeverShown | kDisabled | kList, kIntb},
    {kNoControlId,
     K::GroupBox,
     "FCTRL, Select Noise Filter",
     {455, 298, 168, 30},
     kNeverShown | kDisabled | kGroupStart},
    {id(S::Fctrl), K::DropDownList, "", {463, 310, 152, 30}, kNeverShown | kDisabled | kList, kFctrl},
    {kNoControlId, K::StaticText, "Transmit Start V Line", {280, 336, 80, 8}, kNeverShown | kDisabled},
    {id(S::TransmitStartVLine), K::Edit, "", {364, 334, 40, 12}, kNeverShown | kDisabled | kEdit},
    {kNoControlId, K::StaticText, "ADM_Val", {412, 336, 30, 8}, kNeverShown},
    {id(S::HiddenValue), K::Edit, "", {446, 334, 40, 12}, kNeverShown | kEdit},
    {kNoControlId, K::StaticText, "mSec", {490, 336, 18, 8}, kNeverShown},
    {id(S::TimeUnit), K::DropDownList, "", {512, 334, 40, 30}, kNeverShown | kList, kTimeUnit},
};

// The visible and administrator group boxes end at x 268, yet the page is 630 wide because the
// never-shown controls count too: their boxes reach 280 + 343 = 623, and the opened AG list
// reaches down to 276 + 100 = 376 of 396.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Setting),
    .caption = "",
    .width = 630,
    .height = 396,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kChildDialog,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& setting() {
    return kTemplate;
}

}  // namespace ostrel::templates
