/*
 * Converts template sizes in dialog units to pixels. baseUnits measures a font, and the
 * dluToPixels functions scale by it through mulDiv: four horizontal units make one average
 * character width, eight vertical units one font height. The font measured has to be the one the
 * dialog uses, normally that from dialogFont, or texts and controls no longer match in size.
 */
#include "dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>

#include "template_data.h"

namespace ostrel {

int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    std::int64_t product = std::int64_t{number} * numerator;
    std::int64_t divisor = denominator;
    // Moving the sign to the product leaves a positive divisor for the rounding below; in 64 bits
    // the negation cannot overflow.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const std::int64_t half = divisor / 2;
    // Division truncates toward zero, so half the divisor is added with the product's sign: 30 / 4
    // becomes 32 / 4 = 8, and -30 / 4 becomes -32 / 4 = -8.
    const std::int64_t result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (result > std::numeric_limits<int>::max() || result < -std::numeric_limits<int>::max()) {
        return -1;
    }
    return static_cast<int>(result);
}

// A width of 338 gives 13 per letter pair, and (13 + 1) / 2 = 7.
BaseUnits baseUnitsFromMetrics(int alphabetWidth, int fontHeight) {
    // 52 letters; halving the per-pair width rounds to the nearest pixel.
    return BaseUnits{(alphabetWidth / 26 + 1) / 2, fontHeight};
}

BaseUnits baseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return baseUnitsFromMetrics(metrics.horizontalAdvance(alphabet), metrics.height());
}

int dluToPixelsX(int dlu, BaseUnits units) {
    return mulDiv(dlu, units.x, 4);
}
int dluToPixelsY(int dlu, BaseUnits units) {
    return mulDiv(dlu, units.y, 8);
}

// Position and size are rounded separately. With units.x = 6, x = 1 and w = 1 both become 2,
// ending at 4, although 2 units alone make 3 pixels.
QRect dluToPixels(const DluRect& rect, BaseUnits units) {
    return QRect(dluToPixelsX(rect.x, units), dluToPixelsY(rect.y, units), dluToPixelsX(rect.w, units),
                 dluToPixelsY(rect.h, units));
}

QSize dialogPixelSize(const DialogTemplate& dialog, BaseUnits units) {
    return QSize(dluToPixelsX(dialog.width, units), dluToPixelsY(dialog.height, units));
}

QFont dialogFont(const DialogTemplate& dialog) {
    const int pointSize = dialog.fontPointSize > 0 ? dialog.fontPointSize : 8;
    if (dialog.fontName.empty() || dialog.fontName == templates::kDialogFont) {
        // Templates were laid out for a narrow sans-serif face; a metric-alike
        // keeps their texts inside their controls. Otherwise the system face.
        const QString narrowFace = QStringLiteral("Liberation Sans");
        // The installed families are checked first because QFont silently substitutes another face
        // for an unknown name.
        QFont font = QFontDatabase::families().contains(narrowFace)
                         ? QFont(narrowFace)
                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
        font.setPointSize(pointSize);
        return font;
    }
    QFont font(QString::fromUtf8(dialog.fontName.data(), static_cast<qsizetype>(dialog.fontName.size())));
    font.setPointSize(pointSize);
    return font;
}

}  // namespace ostrel
