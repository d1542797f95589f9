#pragma once
// Dialog units to pixels, computed from the dialog font as the desktop platform
// the templates were laid out for does it.
#include <QFont>
#include <QRect>
#include <QSize>

#include "dialog_template.h"

namespace ostrel {

struct BaseUnits {
    int x = 0;  // average character width, pixels
    int y = 0;  // font height, pixels
    friend constexpr bool operator==(const BaseUnits&, const BaseUnits&) = default;
};

// number * numerator / denominator through 64 bits, rounded half away from zero;
// -1 when the denominator is 0 or the result does not fit.
int mulDiv(int number, int numerator, int denominator);

// alphabetWidth: width of "A".."Z" followed by "a".."z" in the dialog font.
BaseUnits baseUnitsFromMetrics(int alphabetWidth, int fontHeight);
BaseUnits baseUnits(const QFont& font);

int dluToPixelsX(int dlu, BaseUnits units);
int dluToPixelsY(int dlu, BaseUnits units);
QRect dluToPixels(const DluRect& rect, BaseUnits units);
QSize dialogPixelSize(const DialogTemplate& dialog, BaseUnits units);

// The font a template asks for; the platform's dialog shell font maps to the
// desktop's sans-serif font at the template's point size.
QFont dialogFont(const DialogTemplate& dialog);

}  // namespace ostrel
