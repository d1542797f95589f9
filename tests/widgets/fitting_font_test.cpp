// Choosing a font in which texts fit a control.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include "fitting_font.h"

namespace ostrel {
namespace {

// The label's width is derived from the text's width in the label's own font, so the three cases
// hold for whatever font the machine provides.
TEST(FittingFont, KeepsAFittingFontAndOtherwiseFitsOrStopsAtTheSmallestSize) {
    const QStringList texts{QStringLiteral("12/31/2024 23:59:58"), QStringLiteral("88/88/8888 88:88:88")};
    QLabel label;
    QFont own = label.font();
    own.setPointSizeF(8);
    label.setFont(own);
    const int needed = QFontMetrics(own).horizontalAdvance(texts.back());
    const int height = QFontMetrics(own).height() + 4;

    label.resize(needed + 10, height);
    EXPECT_EQ(fontFittingTexts(label, texts), own) << "a font that fits stays";

    // Four fifths of the needed width calls for a smaller font: with needed = 100 the label is 80
    // wide.
    label.resize(needed * 4 / 5, height);
    const QFont fitted = fontFittingTexts(label, texts);
    const QFontMetrics metrics(fitted);
    for (const QString& text : texts) {
        EXPECT_LE(metrics.horizontalAdvance(text), label.contentsRect().width()) << text.toStdString();
    }
    EXPECT_LE(fitted.pointSizeF(), own.pointSizeF());
    EXPECT_GE(fitted.pointSizeF(), kSmallestFittingPointSize);

    // Eight pixels cannot hold 19 characters, so here the size limit wins over fitting.
    label.resize(8, height);
    EXPECT_EQ(fontFittingTexts(label, texts).pointSizeF(), kSmallestFittingPointSize) << "never unreadably small";
}

}  // namespace
}  // namespace ostrel
