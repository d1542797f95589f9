/*
 * Describes the login dialog as constant data: a table of controls that a DialogTemplate refers to
 * and login() hands out by reference, so callers share one object.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;
using L = LoginId;

// Order matters: User Mode has no kGroupStart and so stays in the group that Administrator Mode
// opens, until the next flagged entry. Rectangles are x, y, width, height: the buttons end at 211
// + 48 = 259, inside the width of 266.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::GroupBox, "Mode", {7, 4, 86, 42}, kGroupStart},
    {id(L::AdministratorMode), K::RadioButton, "Administrator Mode", {14, 16, 76, 10}, kGroupStart},
    {id(L::UserMode), K::RadioButton, "User Mode", {14, 30, 60, 10}, 0},
    {kNoControlId, K::GroupBox, "ID / PW", {99, 4, 106, 42}, kGroupStart},
    {kNoControlId, K::StaticText, "ID ::", {106, 17, 18, 8}, 0},
    {id(L::Id), K::Edit, "", {126, 15, 72, 12}, kBorder | kAutoHScroll | kGroupStart},
    {kNoControlId, K::StaticText, "PW ::", {106, 31, 18, 8}, 0},
    {id(L::Password), K::Edit, "", {126, 29, 72, 12}, kBorder | kAutoHScroll | kPassword},
    {id(L::Login), K::DefaultPushButton, "Login", {211, 8, 48, 16}, kGroupStart},
    {id(L::Cancel), K::PushButton, "Cancel", {211, 28, 48, 16}, 0},
};

// No close box: only Login and Cancel close the dialog.
constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::Login),
    .caption = "Ostrel Master - Login",
    .width = 266,
    .height = 52,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = 0,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& login() {
    return kTemplate;
}

}  // namespace ostrel::templates
