// The picture and the pixel readout cover the same pixels of the image control, up to its edges.
#include <QImage>
#include <QLineEdit>
#include <QPixmap>

#include "acquisition_page.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "display_painter.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

std::uint16_t patternValue(int column, int row) {
    return static_cast<std::uint16_t>(column * 5 + row * 11 + 3);
}

class PictureReadoutTest : public ConsoleTest {
protected:
    void SetUp() override {
        start(1);
        ASSERT_GE(console->state().unitId, 0);
        showNormal();
        const std::span<std::uint16_t> raw = console->rawFrame();
        for (int row = 0; row < 3072; ++row) {
            for (int column = 0; column < 3072; ++column) {
                raw[std::size_t{3072} * row + column] = patternValue(column, row);
            }
        }
        // Shift 0: a pixel's grey is the low byte of its raw value.
        console->acquisitionPage()->controls().setSelectedIndex(id(AcquisitionId::Normalization), 0);
        console->acquisitionPage()->commands().Normalization();
        image = console->form().control(ConsoleId::ImageView)->geometry();
        readout = console->form().controlAs<QLineEdit>(ConsoleId::PixelReadout);
        ASSERT_NE(readout, nullptr);
        shot = console->form().grab().toImage();
        ASSERT_EQ(shot.devicePixelRatio(), 1.0);
    }
    // What the readout says with the pointer at p (form coordinates); "untouched" when it kept its text.
    std::string readAt(QPoint p) {
        readout->setText(QStringLiteral("untouched"));
        QTest::mouseMove(console.get(), console->form().mapTo(console.get(), p));
        QApplication::processEvents();
        return readout->text().toStdString();
    }
    int paintedGrey(QPoint p) const { return qGray(shot.pixel(p)); }

    QRect image;
    QLineEdit* readout = nullptr;
    QImage shot;
};

TEST_F(PictureReadoutTest, ThePictureFillsTheWholeControl) {
    ASSERT_TRUE(shot.rect().contains(image));
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        const int row = view::ShownSourceIndex(y, image.height());
        for (int x = 0; x < image.width(); ++x) {
            const int expected = patternValue(view::ShownSourceIndex(x, image.width()), row) & 0xFF;
            wrong += paintedGrey(image.topLeft() + QPoint(x, y)) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << image.width() * image.height() << " pixels";
}

TEST_F(PictureReadoutTest, AtTheControlsEdgesThePointerReadsThePixelPaintedUnderIt) {
    const int w = image.width();
    const int h = image.height();
    const QPoint edges[] = {{0, 0},     {w - 1, 0},     {0, h - 1}, {w - 1, h - 1},
                            {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
    for (const QPoint& offset : edges) {
        const QPoint p = image.topLeft() + offset;
        const int column = offset.x() * 3072 / w;
        const int row = offset.y() * 3072 / h;
        EXPECT_EQ(readAt(p), "Device Position : (" + std::to_string(column) + " , " + std::to_string(row) +
                                 ")          Pixel Value : " + std::to_string(patternValue(column, row)) + " ")
            << offset.x() << "," << offset.y();
        // The pixel under the pointer is painted with the picture, from at most the 36 hidden rows and
        // columns further on.
        const int shownColumn = view::ShownSourceIndex(offset.x(), w);
        const int shownRow = view::ShownSourceIndex(offset.y(), h);
        EXPECT_EQ(paintedGrey(p), patternValue(shownColumn, shownRow) & 0xFF) << offset.x() << "," << offset.y();
        EXPECT_GE(shownColumn - column, 0);
        EXPECT_LE(shownColumn - column, 36);
        EXPECT_GE(shownRow - row, 0);
        EXPECT_LE(shownRow - row, 36);
    }
    // One pixel past each edge is neither picture nor readout.
    const QPoint outside[] = {{-1, h / 2}, {w, h / 2}, {w / 2, -1}, {w / 2, h}};
    for (const QPoint& offset : outside) {
        EXPECT_EQ(readAt(image.topLeft() + offset), "untouched") << offset.x() << "," << offset.y();
    }
}

}  // namespace
}  // namespace ostrel::test
