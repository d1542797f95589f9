/*
 * Checks the drawn artwork pixel by pixel: the strip of tab pictures, the icons cut from it and
 * the application icon. The strip marks its background with one fixed grey, and the icons must
 * turn exactly that grey transparent and keep every other colour. QPixmap and QIcon need a
 * QGuiApplication to exist before these tests run.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "artwork.h"

namespace ostrel {
namespace {

TEST(Artwork, TabBitmapHoldsFourImagesOnTheTransparentGrey) {
    const QImage bitmap = tabBitmap().toImage();
    ASSERT_EQ(bitmap.size(), QSize(64, 16));
    std::set<QRgb> firstColours;
    for (int image = 0; image < kTabImageCount; ++image) {
        int grey = 0;
        int drawn = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The alpha bits are forced to opaque so that only the colour decides, whatever
                // format toImage returns.
                const QRgb pixel = bitmap.pixel(image * 16 + x, y) | 0xFF000000u;
                (pixel == kTabTransparentRgb ? grey : drawn)++;
            }
        }
        EXPECT_GT(grey, 16) << image;   // background around the picture
        EXPECT_GT(drawn, 40) << image;  // and a picture
        // Each corner belongs to the background.
        EXPECT_EQ(bitmap.pixel(image * 16, 0) | 0xFF000000u, kTabTransparentRgb) << image;
    }
    // The four pictures differ from one another.
    std::set<QByteArray> distinct;
    for (int image = 0; image < kTabImageCount; ++image) {
        const QImage part = bitmap.copy(image * 16, 0, 16, 16);
        // QByteArray copies the pixels, so the key remains valid after the part is gone; a set
        // drops equal pictures, and four keys mean four different ones.
        distinct.insert(QByteArray(reinterpret_cast<const char*>(part.constBits()), part.sizeInBytes()));
    }
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(Artwork, TabImagesMakeTheGreyTransparent) {
    const QImage bitmap = tabBitmap().toImage();
    const QList<QIcon> images = tabImages();
    ASSERT_EQ(images.size(), kTabImageCount);
    for (int image = 0; image < kTabImageCount; ++image) {
        // ARGB32 is not premultiplied, so the colours can be compared directly with those of the
        // strip.
        const QImage part = images[image].pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(part.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb source = bitmap.pixel(image * 16 + x, y) | 0xFF000000u;
                const QRgb shown = part.pixel(x, y);
                if (source == kTabTransparentRgb) {
                    EXPECT_EQ(qAlpha(shown), 0) << image << " " << x << "," << y;
                } else {
                    EXPECT_EQ(shown, source) << image << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(Artwork, ApplicationIconHasSmallAndLargeSizes) {
    const QIcon icon = applicationIcon();
    for (int size : {16, 32}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // QIcon may return a smaller pixmap than asked for, so the exact size shows that the icon
        // really provides it.
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;                      // transparent corner
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size * 3 / 4)), 255) << size;  // the panel
    }
}

}  // namespace
}  // namespace ostrel
