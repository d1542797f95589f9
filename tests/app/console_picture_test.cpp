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
        ASSERT_GE(console_->state().unitId, 0);
        showNormal();
        const std::span<std::uint16_t> raw = console_->rawFrame();
        for (int row = 0; row < 3072; ++row) {
            for (int column = 0; column < 3072; ++column) {
                raw[std::size_t{3072} * row + column] = patternValue(column, row);
            }
        }
        // Shift 0: a pixel's grey is the low byte of its raw value.
        console_->acquisitionPage()->controls().setSelectedIndex(id(AcquisitionId::Normalization), 0);
        console_->acquisitionPage()->commands().Normalization();
        image_ = console_->form().control(ConsoleId::ImageView)->geometry();
        readout_ = console_->form().controlAs<QLineEdit>(ConsoleId::PixelReadout);
        ASSERT_NE(readout_, nullptr);
        shot_ = console_->form().grab().toImage();
        ASSERT_EQ(shot_.devicePixelRatio(), 1.0);
    }
    // What the readout says with the pointer at p (form coordinates); "untouched" when it kept its text.
    std::string readAt(QPoint p) {
        readout_->setText(QStringLiteral("untouched"));
        QTest::mouseMove(console_.get(), console_->form().mapTo(console_.get(), p));
        QApplication::processEvents();
        return readout_->text().toStdString();
    }
    int paintedGrey(QPoint p) const { return qGray(shot_.pixel(p)); }

    QRect image_;
    QLineEdit* readout_ = nullptr;
    QImage shot_;
};

TEST_F(PictureReadoutTest, ThePictureFillsTheWholeControl) {
    ASSERT_TRUE(shot_.rect().contains(image_));
    int wrong = 0;
    for (int y = 0; y < image_.height(); ++y) {
        const int row = view::shownSourceIndex(y, image_.height());
        for (int x = 0; x < image_.width(); ++x) {
            const int expected = patternValue(view::shownSourceIndex(x, image_.width()), row) & 0xFF;
            wrong += paintedGrey(image_.topLeft() + QPoint(x, y)) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << image_.width() * image_.height() << " pixels";
}

TEST_F(PictureReadoutTest, AtTheControlsEdgesThePointerReadsThePixelPaintedUnderIt) {
    const int w = image_.width();
    const int h = image_.height();
    const QPoint edges[] = {{0, 0},     {w - 1, 0},     {0, h - 1}, {w - 1, h - 1},
                            {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
    for (const QPoint& offset : edges) {
        const QPoint p = image_.topLeft() + offset;
        const int column = offset.x() * 3072 / w;
        const int row = offset.y() * 3072 / h;
        EXPECT_EQ(readAt(p), "Device Position : (" + std::to_string(column) + " , " + std::to_string(row) +
                                 ")          Pixel Value : " + std::to_string(patternValue(column, row)) + " ")
            << offset.x() << "," << offset.y();
        // The pixel under the pointer is painted with the picture, from at most the 36 hidden rows and
        // columns further on.
        const int shownColumn = view::shownSourceIndex(offset.x(), w);
        const int shownRow = view::shownSourceIndex(offset.y(), h);
        EXPECT_EQ(paintedGrey(p), patternValue(shownColumn, shownRow) & 0xFF) << offset.x() << "," << offset.y();
        EXPECT_GE(shownColumn - column, 0);
        EXPECT_LE(shownColumn - column, 36);
        EXPECT_GE(shownRow - row, 0);
        EXPECT_LE(shownRow - row, 36);
    }
    // One pixel past each edge is neither picture nor readout.
    const QPoint outside[] = {{-1, h / 2}, {w, h / 2}, {w / 2, -1}, {w / 2, h}};
    for (const QPoint& offset : outside) {
        EXPECT_EQ(readAt(image_.topLeft() + offset), "untouched") << offset.x() << "," << offset.y();
    }
}

}  // namespace
}  // namespace ostrel::test
