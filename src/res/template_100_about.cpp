/*
 * Describes the About box as constant data and returns a reference to that one object.
 */
#include "template_data.h"

namespace ostrel::templates {

namespace {
using K = ControlKind;

// The version line starts empty and has an id so that code can find and fill it; the name above it
// is fixed text without one.
constexpr ControlTemplate kControls[] = {
    {kNoControlId, K::StaticIcon, "", {14, 14, 21, 20}, kGroupStart},
    {kNoControlId, K::StaticText, "Ostrel Master", {42, 14, 114, 8}, 0},
    {id(AboutId::Version), K::StaticText, "", {42, 26, 114, 8}, 0},
    {id(AboutId::Ok), K::DefaultPushButton, "OK", {113, 41, 50, 14}, kGroupStart},
};

constexpr DialogTemplate kTemplate{
    .id = id(TemplateId::About),
    .caption = "About DQ",
    .width = 170,
    .height = 62,
    .fontName = kDialogFont,
    .fontPointSize = kDialogFontSize,
    .flags = kCloseBox,
    .controls = kControls,
};
}  // namespace

const DialogTemplate& about() {
    return kTemplate;
}

}  // namespace ostrel::templates
