/*
 * Describes the patient page as constant data: boxes for the worklist, an unscheduled patient, the
 * images and the servers, with the exam line between them. patient() returns the one template,
 * which refers to the control table, which in turn refers to the sex codes.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using P = PatientId;

// DICOM's codes for the patient's sex; the empty first item leaves it unknown.
constexpr std::string_view kSex[] = {"", "F", "M", "O"};

constexpr ControlFlags kEdit = kBorder | kAutoHScroll;

// The page starts in the state without an exam: CurrentExam reads "No exam" and EndExam is
// disabled. A drop-down's height takes in its opened list, so Sex, at 150 + 60 = 210, may reach
// past its box, which ends at 122 + 46 = 168.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::GroupBox, "Worklist", {2, 2, 266, 118}, 0},
    {id(P::Query), K::PushButton, "Query Worklist", {8, 12, 64, 14}, kGroupStart},
    {id(P::Pick), K::PushButton, "Pick Patient", {76, 12, 64, 14}, 0},
    {id(P::WorklistList), K::ListView, "", {8, 29, 254, 86}, kBorder},
    {kNoControlId, K::GroupBox, "Unscheduled Patient", {2, 122, 266, 46}, 0},
    {kNoControlId, K::StaticText, "Name", {8, 135, 24, 8}, 0},
    {id(P::PatientName), K::Edit, "", {34, 133, 110, 12}, kEdit | kGroupStart},
    {kNoControlId, K::StaticText, "ID", {150, 135, 10, 8}, 0},
    {id(P::PatientIdText), K::Edit, "", {162, 133, 100, 12}, kEdit},
    {kNoControlId, K::StaticText, "Birth Date", {8, 152, 36, 8}, 0},
    {id(P::BirthDate), K::Edit, "", {46, 150, 54, 12}, kEdit},
    {kNoControlId, K::StaticText, "Sex", {108, 152, 14, 8}, 0},
    {id(P::Sex), K::DropDownList, "", {124, 150, 34, 60}, kVScroll, kSex},
    {id(P::StartUnscheduled), K::PushButton, "Start Exam", {198, 149, 64, 14}, 0},
    {id(P::CurrentExam), K::StaticText, "No exam", {8, 174, 186, 10}, 0},
    {id(P::EndExam), K::PushButton, "End Exam", {198, 171, 64, 14}, kDisabled},
    {kNoControlId, K::GroupBox, "Images", {2, 188, 266, 66}, 0},
    {id(P::ImageList), K::ListView, "", {8, 198, 196, 52}, kBorder},
    {id(P::Retry), K::PushButton, "Retry", {208, 198, 54, 14}, 0},
    {kNoControlId, K::GroupBox, "Servers", {2, 256, 266, 30}, 0},
    {id(P::Server), K::DropDownList, "", {8, 267, 150, 40}, kVScroll},
    {id(P::TestServer), K::PushButton, "Test", {162, 266, 40, 14}, 0},
    {id(P::Status), K::StaticText, "", {4, 290, 264, 18}, 0},
};

// The status text ends at 290 + 18 = 308, so a control added below it needs a larger height.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Patient),
    .caption = "",
    .width = 276,
    .height = 312,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kChildDialog,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& patient() {
    return kTemplate;
}

}  // namespace ostrel::templates
