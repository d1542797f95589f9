#pragma once
// One function per template, each defined in its own template_<id>_<name>.cpp.
#include "dialog_template.h"

namespace ostrel::templates {

const DialogTemplate& about();
const DialogTemplate& console();
const DialogTemplate& acquisition();
const DialogTemplate& calibration();
const DialogTemplate& network();
const DialogTemplate& setting();
const DialogTemplate& login();
const DialogTemplate& patient();

inline constexpr std::string_view kDialogFont = "MS Shell Dlg";
inline constexpr int kDialogFontSize = 8;

}  // namespace ostrel::templates
