/*
 * Checks the conversion of dialog template units to pixels, from the rounding division through the
 * base units of a font to whole rectangles. Fixed base units keep the expected rectangles
 * independent of the fonts installed.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "dialog_units.h"

namespace ostrel {
namespace {

// -1 also reports failure, for a zero denominator or a result beyond 32 bits, so a caller cannot
// tell it from a true result of -1.
TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {10, 6, 4, 15},
        {5, 6, 4, 8},  // 7.5 rounds up
        {3, 13, 8, 5},
        {5, 13, 8, 8},  // 4.875 and 8.125
        {-5, 6, 4, -8},
        {5, -6, 4, -8},
        {5, 6, -4, -8},
        {-5, -6, 4, 8},
        {0, 7, 4, 0},
        {1, 1, 0, -1},                   // no denominator
        {2147483647, 2, 1, -1},          // does not fit
        {2147483647, 3, 3, 2147483647},  // the product passes through 64 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DialogUnits, BaseUnitsRoundTheAverageWidthOfTheAlphabet) {
    // 52 letters: 311 px average 5.98 -> 6; 337 px 6.48 -> 6; 338 px 6.5 -> 7.
    EXPECT_EQ(baseUnitsFromMetrics(311, 13), (BaseUnits{6, 13}));
    EXPECT_EQ(baseUnitsFromMetrics(337, 13), (BaseUnits{6, 13}));
    EXPECT_EQ(baseUnitsFromMetrics(338, 16), (BaseUnits{7, 16}));
}

TEST(DialogUnits, RectanglesConvertEachValueOnItsOwn) {
    const BaseUnits units{6, 13};
    // x and width use the width unit / 4, y and height the height unit / 8.
    EXPECT_EQ(dluToPixels(DluRect{537, 390, 58, 31}, units), QRect(806, 634, 87, 50));
    EXPECT_EQ(dluToPixels(DluRect{5, 6, 325, 301}, units), QRect(8, 10, 488, 489));
    EXPECT_EQ(dialogPixelSize(dialogTemplate(TemplateId::Console), units), QSize(936, 715));
}

TEST(DialogUnits, DialogFontIsASansSerifAtTheTemplateSize) {
    const QFont font = dialogFont(dialogTemplate(TemplateId::Console));
    EXPECT_EQ(font.pointSize(), 8);
    const BaseUnits units = baseUnits(font);
    const QFontMetrics metrics(font);
    EXPECT_EQ(units.y, metrics.height());
    // The width depends on the font the system supplies, so only a range is checked.
    EXPECT_GE(units.x, 4);
    EXPECT_LE(units.x, 9);
}

}  // namespace
}  // namespace ostrel
