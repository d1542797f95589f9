/*
 * Describes the calibration page as one constant control table and the template around it. From
 * top to bottom it holds frame capture with the file list, the bad pixel conditions, brightness
 * and contrast, BMP saving, capture progress and a hidden dark average row. The table gives the
 * starting state: the list and the limit fields begin empty, and ControlTemplate has no field for
 * the range of a slider or spin box, so that has to come from code. calibration() returns the one
 * shared object.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using C = CalibrationId;

// Labels are rows of their own, placed by hand: the bright and dark limits share columns x 96 and
// x 165, and moving a field leaves its label behind. BrightList carries kSorted, so a new entry
// lands by its text and can shift those after it; an index taken before an insert may then name
// another entry. The frames-per-capture label has an id because it is shown together with its spin
// box, while the Dark Average box and its label have none, so findControl cannot single them out.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::GroupBox, "Bright && Dark Frame", {7, 6, 120, 104}, kGroupStart},
    {id(C::GetBright), K::DefaultPushButton, "Get Bright", {14, 19, 105, 25}, 0},
    {id(C::GetDark), K::DefaultPushButton, "Get Dark", {14, 49, 105, 25}, 0},
    {id(C::DeleteBright), K::DefaultPushButton, "Delete selected Bright file", {14, 79, 105, 25}, 0},
    {id(C::BrightList), K::ListBox, "", {133, 9, 135, 84}, kSorted | kVScroll | kBorder},
    {kNoControlId, K::StaticText, "Dark", {137, 99, 16, 8}, 0},
    {id(C::DarkStatus), K::Edit, "", {153, 97, 38, 12}, kCentered | kBorder | kAutoHScroll},
    {kNoControlId, K::StaticText, "BPM", {200, 99, 14, 8}, 0},
    {id(C::BpmStatus), K::Edit, "", {222, 97, 40, 12}, kCentered | kBorder | kAutoHScroll},
    {kNoControlId, K::GroupBox, "Input BPM Conditions", {7, 112, 259, 55}, kGroupStart},
    {kNoControlId, K::StaticText, "Bright Frame ", {15, 125, 44, 8}, 0},
    {kNoControlId, K::StaticText, "(Percentage %)", {15, 134, 55, 10}, 0},
    {kNoControlId, K::StaticText, "Dark Frame", {15, 146, 38, 8}, 0},
    {kNoControlId, K::StaticText, "(Value)", {15, 153, 45, 10}, 0},
    {kNoControlId, K::StaticText, "High ::", {71, 129, 22, 8}, 0},
    {id(C::BrightHigh), K::Edit, "", {96, 128, 30, 12}, kCentered | kBorder | kAutoHScroll},
    {kNoControlId, K::StaticText, "Low ::", {139, 129, 21, 8}, 0},
    {id(C::BrightLow), K::Edit, "", {165, 128, 30, 12}, kCentered | kBorder | kAutoHScroll},
    {kNoControlId, K::StaticText, "High ::", {71, 148, 22, 8}, 0},
    {id(C::DarkHigh), K::Edit, "", {96, 148, 30, 12}, kCentered | kBorder | kAutoHScroll},
    {kNoControlId, K::StaticText, "Low ::", {139, 148, 21, 8}, 0},
    {id(C::DarkLow), K::Edit, "", {165, 148, 30, 12}, kCentered | kBorder | kAutoHScroll},
    {id(C::BpmGenerate), K::DefaultPushButton, "BPM Generate", {201, 128, 61, 32}, 0},
    {kNoControlId, K::GroupBox, "Bright && Contrast Control", {7, 168, 259, 55}, kGroupStart},
    {kNoControlId, K::StaticText, "Bright Control", {16, 185, 45, 8}, 0},
    {id(C::BrightText), K::StaticText, "0", {78, 186, 30, 8}, kCentered},
    {id(C::BrightControl), K::Trackbar, "", {110, 183, 153, 16}, kNoTicks},
    {kNoControlId, K::StaticText, "Contrast Control", {16, 205, 54, 8}, 0},
    {id(C::ContrastText), K::StaticText, "0", {78, 205, 30, 8}, kCentered},
    {id(C::ContrastControl), K::Trackbar, "", {110, 202, 153, 16}, kNoTicks},
    {kNoControlId, K::GroupBox, "Save BMP File", {7, 224, 259, 41}, kGroupStart},
    {id(C::SaveBmp), K::DefaultPushButton, "Save BMP", {19, 241, 45, 17}, 0},
    {id(C::BmpPath), K::Edit, "", {73, 243, 183, 14}, kReadOnly | kBorder | kAutoHScroll},
    // Administrator mode shows how many frames a capture averages; the progress of a capture shows to everyone.
    {id(C::FramesPerCaptureLabel), K::StaticText, "Frames per capture ::", {15, 272, 72, 8}, kHidden},
    {id(C::FramesPerCapture), K::SpinBox, "", {90, 270, 36, 12}, kHidden | kBorder},
    {id(C::CaptureProgress), K::StaticText, "", {15, 288, 248, 8}, 0},
    {kNoControlId, K::GroupBox, "Dark Average", {5, 342, 259, 26}, kHidden | kGroupStart},
    {kNoControlId, K::StaticText, "Number of Dark Frame ::", {11, 353, 80, 8}, kHidden},
    {id(C::DarkFrameCount), K::Edit, "", {97, 350, 29, 14}, kHidden | kCentered | kBorder | kAutoHScroll},
    {id(C::DarkAverage), K::DefaultPushButton, "Dark average", {141, 350, 78, 16}, kHidden},
    {id(C::DarkAverageResult),
     K::Edit,
     "",
     {229, 351, 30, 13},
     kHidden | kDisabled | kCentered | kBorder | kAutoHScroll},
};

// The hidden Dark Average box ends at 342 + 26 = 368, exactly the page height, so a row added
// below it needs a larger height here.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Calibration),
    .caption = "",
    .width = 276,
    .height = 368,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kChildDialog,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& calibration() {
    return kTemplate;
}

}  // namespace ostrel::templates
