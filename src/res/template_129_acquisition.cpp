/*
 * Describes the acquisition page as constant data: text lists, then the control table that points
 * at them, then the template that points at the table. The function at the end returns that one
 * object, so callers share it. Part of the page starts hidden, and hidden controls with an id can
 * still be reached through findControl. Ids identify a control only together with its dialog: 1005
 * is the capture memory test here and Write Register on the console.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using A = AcquisitionId;

// The control using this list has kSorted, so keep the items in sorted order; otherwise an item's
// place in this array would stop matching its index in the sorted list.
constexpr std::string_view kCaptureMemoryTest[] = {"Normal", "Pattern"};
// Sorting goes by text, so single digits keep their order, but an added "10" would land between
// "1" and "2" and shift the indexes after it.
constexpr std::string_view kNormalization[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
constexpr std::string_view kOffOn[] = {"Off", "On"};
// Used by ACT and HSM, which lack kSorted, so the order written here stands: index 0 is OFF, index
// 1 is ON.
constexpr std::string_view kOffOnUpper[] = {"OFF", "ON"};

// The same bit as kHidden, so code that reads the flags cannot tell these controls from the hidden
// ones that administrator mode shows. The name informs the reader of the table.
constexpr ControlFlags kNeverShown = kHidden;

// Row order matters for the radio buttons: Rotate0 starts a group that runs up to the next
// kGroupStart, the Image Trans box, so the four angles exclude one another. Setting kGroupStart on
// a row between them would split the set. Drop-down heights count the opened list, which is why
// LED_RSV0, at y 346 with height 24, may reach 370 although LED_RSV1 starts at 363.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::GroupBox, "Capture Memory Test", {7, 6, 134, 32}, kGroupStart},
    {id(A::CaptureMemoryTest), K::DropDownList, "", {16, 20, 115, 19}, kSorted | kVScroll, kCaptureMemoryTest},
    // Administrator mode shows these three.
    {id(A::NormalizationGroup), K::GroupBox, "Normalization", {148, 6, 120, 32}, kHidden | kGroupStart},
    {id(A::Normalization), K::DropDownList, "", {156, 18, 39, 14}, kHidden | kSorted | kVScroll, kNormalization},
    {id(A::NormalizationButton), K::DefaultPushButton, "Normalization", {204, 17, 57, 16}, kHidden},

    {kNoControlId, K::GroupBox, "Image Rotate", {6, 39, 142, 30}, kGroupStart},
    {id(A::Rotate0), K::RadioButton, "0", {17, 53, 20, 10}, kGroupStart | kChecked},
    {id(A::Rotate90), K::RadioButton, "90", {44, 53, 24, 10}, 0},
    {id(A::Rotate180), K::RadioButton, "180", {74, 53, 28, 10}, 0},
    {id(A::Rotate270), K::RadioButton, "270", {107, 53, 28, 10}, 0},
    {kNoControlId, K::GroupBox, "Image Trans", {152, 40, 117, 30}, kGroupStart},
    {id(A::FullLoadImage), K::CheckBox, "Full Load Image", {161, 52, 66, 10}, kChecked},
    {kNoControlId, K::GroupBox, "Progress", {7, 70, 263, 40}, kGroupStart},
    {id(A::Progress), K::ProgressBar, "", {13, 86, 182, 18}, kBorder},
    {id(A::AcquisitionTime), K::StaticText, "00/00/0000 00:00:00", {203, 86, 57, 18}, kCentered | kBorder},
    {kNoControlId, K::GroupBox, "Gain && Offset Correction", {8, 119, 158, 34}, kGroupStart},
    {id(A::GainCorrection), K::CheckBox, "Gain Correction", {20, 135, 65, 10}, kChecked},
    {id(A::OffsetCorrection), K::CheckBox, "Offset Correction", {89, 135, 72, 10}, kChecked},
    {kNoControlId, K::GroupBox, "Bad Pixel Map Correction", {172, 119, 98, 34}, kGroupStart},
    {id(A::BpmCorrection), K::CheckBox, "BPM Correction", {183, 136, 65, 10}, kChecked},
    {kNoControlId, K::GroupBox, "File Name", {8, 163, 193, 44}, kGroupStart},
    {id(A::ImageFolder), K::StaticText, "C:\\", {16, 175, 69, 8}, 0},
    {id(A::Browse), K::DefaultPushButton, "Browse", {151, 172, 46, 31}, 0},
    {id(A::FileName), K::Edit, "", {15, 188, 132, 13}, kBorder | kAutoHScroll},
    {kNoControlId, K::GroupBox, "G-Filter", {205, 163, 57, 44}, kGroupStart},
    {id(A::GFilter), K::CheckBox, "G-Filter", {212, 181, 39, 10}, 0},
    {id(A::Acquisition), K::DefaultPushButton, "Acquisition", {9, 210, 175, 34}, kGroupStart},
    {id(A::Reset), K::DefaultPushButton, "RESET", {191, 210, 72, 34}, 0},

    // Never shown: the Option word and the ready command switches live here.
    {kNoControlId, K::GroupBox, "Option", {7, 252, 262, 28}, kNeverShown | kGroupStart},
    {id(A::F7), K::CheckBox, "F7", {14, 264, 24, 10}, kNeverShown},
    {id(A::F6), K::CheckBox, "F6", {46, 264, 24, 10}, kNeverShown},
    {id(A::F5), K::CheckBox, "F5", {78, 264, 24, 10}, kNeverShown},
    {id(A::F4), K::CheckBox, "F4", {110, 264, 24, 10}, kNeverShown},
    {id(A::F3), K::CheckBox, "F3", {142, 264, 24, 10}, kNeverShown},
    {id(A::F2), K::CheckBox, "F2", {174, 264, 24, 10}, kNeverShown},
    {id(A::F1), K::CheckBox, "F1", {206, 264, 24, 10}, kNeverShown},
    {id(A::F0), K::CheckBox, "F0", {238, 264, 24, 10}, kNeverShown},
    {kNoControlId, K::GroupBox, "LED_RSV0 && LED_RSV1", {7, 334, 83, 48}, kNeverShown | kGroupStart},
    {id(A::LedRsv0), K::DropDownList, "", {14, 346, 68, 24}, kNeverShown | kSorted | kVScroll, kOffOn},
    {id(A::LedRsv1), K::DropDownList, "", {14, 363, 68, 24}, kNeverShown | kSorted | kVScroll, kOffOn},
    {kNoControlId, K::GroupBox, "Ready to start", {99, 350, 46, 32}, kNeverShown | kGroupStart},
    {id(A::ReadyToStart), K::DropDownList, "", {105, 362, 34, 24}, kNeverShown | kSorted | kVScroll, kOffOn},
    {kNoControlId, K::GroupBox, "Options", {159, 343, 100, 39}, kNeverShown | kGroupStart},
    {kNoControlId, K::StaticText, "ACT", {164, 357, 16, 8}, kNeverShown},
    {id(A::Act), K::DropDownList, "", {182, 355, 28, 24}, kNeverShown | kVScroll, kOffOnUpper},
    {kNoControlId, K::StaticText, "HSM", {212, 357, 16, 8}, kNeverShown},
    {id(A::Hsm), K::DropDownList, "", {230, 355, 26, 24}, kNeverShown | kVScroll, kOffOnUpper},
};

// The height covers the hidden controls as well: the lowest, LED_RSV1, ends at 363 + 24 = 387 of
// 389. Designated initializers must keep the order in which DialogTemplate declares its fields, or
// this does not compile.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Acquisition),
    .caption = "",
    .width = 276,
    .height = 389,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kChildDialog,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& acquisition() {
    return kTemplate;
}

}  // namespace ostrel::templates
