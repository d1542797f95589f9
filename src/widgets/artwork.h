#pragma once
// The application's own pictures: its icon and the tab images.
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

namespace ostrel {

// The background colour of the tab bitmap that shows as transparent.
inline constexpr QRgb kTabTransparentRgb = 0xFFC0C0C0;  // RGB(192, 192, 192)
inline constexpr int kTabImageSize = 16;
inline constexpr int kTabImageCount = 4;

// A flat panel under an X-ray beam, drawn at 16, 32 and 48 pixels.
QIcon applicationIcon();

// 64 x 16: gear (settings), camera (acquisition), page, calibration target,
// on the transparent grey.
QPixmap tabBitmap();

// The bitmap cut into its four 16 x 16 images with the grey made transparent.
QList<QIcon> tabImages();

}  // namespace ostrel
