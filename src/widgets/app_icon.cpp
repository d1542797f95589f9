/*
 * Draws the application icon from shapes given as fractions of the edge length, once for each of
 * 16, 32 and 48 pixels, and collects the results in one QIcon. Later shapes cover earlier ones, so
 * the order of drawing is part of the picture.
 */
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "artwork.h"

namespace ostrel {

namespace {

QPixmap drawApplicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so the fill is what makes the background
    // transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;

    // The beam fans out from the tube's focal spot onto the panel.
    const QPolygonF beam({QPointF(s * 0.50, s * 0.08), QPointF(s * 0.14, s * 0.60), QPointF(s * 0.86, s * 0.60)});
    QLinearGradient glow(QPointF(0, s * 0.08), QPointF(0, s * 0.60));
    glow.setColorAt(0.0, QColor(255, 236, 120, 240));
    glow.setColorAt(1.0, QColor(255, 190, 40, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawPolygon(beam);
    p.setBrush(QColor(255, 250, 210));
    p.drawEllipse(QPointF(s * 0.50, s * 0.09), s * 0.07, s * 0.07);

    // The panel: a dark housing around the blue active area.
    const QRectF housing(s * 0.05, s * 0.58, s * 0.90, s * 0.34);
    p.setBrush(QColor(46, 54, 68));
    p.setPen(QPen(QColor(20, 24, 32), s / 32.0));
    p.drawRoundedRect(housing, s * 0.06, s * 0.06);
    // The bottom margin is wider than the top one: at size 32 the area is 23.68 wide and 6.4 high.
    const QRectF active = housing.adjusted(s * 0.08, s * 0.06, -s * 0.08, -s * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 140, 210));
    p.drawRect(active);
    // At 16 pixels the active area is only about 12 by 3, and one-pixel grid lines would cover
    // much of it.
    if (size >= 32) {
        p.setPen(QPen(QColor(40, 100, 170), 1.0));
        for (int i = 1; i < 4; ++i) {
            const qreal x = active.left() + active.width() * i / 4.0;
            p.drawLine(QPointF(x, active.top()), QPointF(x, active.bottom()));
        }
        const qreal y = active.center().y();
        p.drawLine(QPointF(active.left(), y), QPointF(active.right(), y));
    }
    // Where the beam strikes, the panel lights up.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 120, 170));
    p.drawRect(QRectF(active.left(), active.top(), active.width(), active.height() * 0.35));
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(drawApplicationIcon(size));
    }
    return icon;
}

}  // namespace ostrel
