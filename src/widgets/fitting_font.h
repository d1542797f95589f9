#pragma once
// A font in which given texts fit a control whose template size was laid out for a narrower face.
#include <QFont>
#include <QStringList>

class QWidget;

namespace ostrel {

inline constexpr double kSmallestFittingPointSize = 6.0;

// The control's own font when every text fits its contents rectangle; otherwise the condensed face
// (when installed) at the same size, made smaller in half points until the texts fit, never below
// kSmallestFittingPointSize.
QFont fontFittingTexts(const QWidget& control, const QStringList& texts);

}  // namespace ostrel
