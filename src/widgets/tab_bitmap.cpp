/*
 * Paints a strip of four 16 x 16 pictures and offers it in two forms: tabBitmap returns it whole
 * on its grey background, while tabImages cuts it up and turns the grey transparent. Both start
 * from drawTabBitmap, which gives each painter function its own shifted and clipped cell. The grey
 * is matched exactly, so a picture may use that colour only where it should be see-through.
 */
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QTransform>

#include "artwork.h"

namespace ostrel {

namespace {

// The images are pixel art: drawn without smoothing so that every pixel is
// either exactly the transparent grey or a colour of the picture.
void drawGear(QPainter& p) {
    const QColor metal(72, 78, 90);
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(8, 8);
        turn.rotate(45.0 * tooth);
        // This replaces the cell's translation instead of adding to it. That works because the
        // gear sits in the first cell, at offset 0; in another cell it would land outside the
        // clip.
        p.setTransform(turn);
        p.drawRect(-1, -8, 3, 4);
    }
    p.resetTransform();
    p.drawEllipse(QPoint(8, 8), 5, 5);
    p.setBrush(QColor(140, 150, 170));
    p.drawEllipse(QPoint(8, 8), 3, 3);
    // The hub is painted in the background grey and so becomes a hole in tabImages.
    p.setBrush(QColor(kTabTransparentRgb));
    p.drawEllipse(QPoint(8, 8), 1, 1);
}

void drawCamera(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    p.drawRect(1, 5, 14, 9);
    p.drawRect(4, 3, 5, 2);
    p.setBrush(QColor(250, 210, 40));
    p.drawRect(12, 6, 2, 1);
    p.setBrush(QColor(230, 230, 235));
    p.drawEllipse(QPoint(8, 9), 4, 4);
    p.setBrush(QColor(40, 110, 200));
    p.drawEllipse(QPoint(8, 9), 3, 3);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(7, 8, 1, 1);
}

void drawPage(QPainter& p) {
    p.setPen(QColor(60, 60, 70));
    p.setBrush(QColor(255, 255, 255));
    p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
    p.setPen(QColor(40, 110, 200));
    for (int y = 6; y <= 12; y += 2) {
        p.drawLine(5, y, y == 12 ? 8 : 11, y);
    }
}

void drawTarget(QPainter& p) {
    p.setPen(Qt::NoPen);
    const QColor red(200, 30, 30);
    const QColor white(255, 255, 255);
    const int radii[] = {7, 5, 3, 1};
    // Largest disc first, since each one covers the middle of the one before: red, white, red,
    // white.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 == 0 ? red : white);
        p.drawEllipse(QPoint(8, 8), radii[i], radii[i]);
    }
    p.setPen(QColor(20, 20, 20));
    p.drawLine(8, 0, 8, 3);
    p.drawLine(8, 13, 8, 15);
    p.drawLine(0, 8, 3, 8);
    p.drawLine(13, 8, 15, 8);
}

QImage drawTabBitmap() {
    QImage image(kTabImageSize * kTabImageCount, kTabImageSize, QImage::Format_RGB32);
    image.fill(QColor(kTabTransparentRgb));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The order here fixes the image index: gear 0, camera 1, page 2, target 3.
    void (*const painters[kTabImageCount])(QPainter&) = {drawGear, drawCamera, drawPage, drawTarget};
    for (int i = 0; i < kTabImageCount; ++i) {
        p.save();
        // The clip is set before the translation, so it is in strip coordinates. save and restore
        // undo both, along with the pen and brush a painter function leaves behind.
        p.setClipRect(i * kTabImageSize, 0, kTabImageSize, kTabImageSize);
        p.translate(i * kTabImageSize, 0);
        painters[i](p);
        p.restore();
    }
    p.end();
    return image;
}

}  // namespace

QPixmap tabBitmap() {
    return QPixmap::fromImage(drawTabBitmap());
}

QList<QIcon> tabImages() {
    const QImage bitmap = drawTabBitmap();
    QList<QIcon> images;
    for (int i = 0; i < kTabImageCount; ++i) {
        // The strip's RGB32 format has no alpha channel, so each piece is converted before pixels
        // can become transparent.
        QImage part =
            bitmap.copy(i * kTabImageSize, 0, kTabImageSize, kTabImageSize).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                // Forcing the alpha byte to 0xFF makes this a comparison of colour alone.
                if ((line[x] | 0xFF000000u) == kTabTransparentRgb) {
                    line[x] = qRgba(0, 0, 0, 0);
                }
            }
        }
        images << QIcon(QPixmap::fromImage(part));
    }
    return images;
}

}  // namespace ostrel
