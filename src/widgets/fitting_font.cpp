/*
 * Finds a font by trial: allFit measures the texts against the control's contents rectangle, and
 * fontFittingTexts changes first the face, then the size. The control is only read; applying the
 * font is up to the caller.
 */
#include "fitting_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace ostrel {

namespace {

bool allFit(const QFont& font, const QStringList& texts, const QSize& area) {
    const QFontMetrics metrics(font);
    if (metrics.height() > area.height()) {
        return false;
    }
    for (const QString& text : texts) {
        if (metrics.horizontalAdvance(text) > area.width()) {
            return false;
        }
    }
    return true;
}

}  // namespace

QFont fontFittingTexts(const QWidget& control, const QStringList& texts) {
    const QSize area = control.contentsRect().size();
    QFont font = control.font();
    if (allFit(font, texts, area)) {
        return font;
    }
    const QString condensedFace = QStringLiteral("Liberation Sans Narrow");
    if (QFontDatabase::families().contains(condensedFace)) {
        font.setFamily(condensedFace);
    }
    // From 8 points this tries 7.5, 7, 6.5 and 6 at most, so the font returned may still be too
    // large.
    while (!allFit(font, texts, area) && font.pointSizeF() - 0.5 >= kSmallestFittingPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

}  // namespace ostrel
