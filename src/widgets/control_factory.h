#pragma once
// One widget for one template control, with its style and initial state but
// not yet placed.
#include <QWidget>

#include "dialog_template.h"

namespace ostrel {

// Property names set on every control widget.
inline constexpr const char* kTemplateIdProperty = "templateId";
inline constexpr const char* kDefaultButtonProperty = "defaultButton";  // template's default-style push button
inline constexpr const char* kDropHeightProperty = "dropHeight";        // drop-down lists: dropped-down height, px
inline constexpr const char* kRawTextProperty = "rawText";              // static texts: text in mnemonic form

QWidget* createControl(const ControlTemplate& control, QWidget* parent);

// Shows a template text on a static text, keeping the text as given for reading back.
void setStaticText(QWidget* label, const QString& text);
QString staticText(const QWidget* label);

}  // namespace ostrel
