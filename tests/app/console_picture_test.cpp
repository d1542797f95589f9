// The picture and the pixel readout cover the same pixels of the image control, up to its edges, at fit and
// zoomed; window and level, and the profile, on the console's own image control.
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QWheelEvent>
#include <cmath>
#include <variant>

#include "acquisition_page.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "display_painter.h"
#include "image_inspector.h"
#include "pixel_readout.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

std::uint16_t patternValue(int column, int row) {
    return static_cast<std::uint16_t>(column * 5 + row * 11 + 3);
}

class PictureReadoutTest : public ConsoleTest {
protected:
    void SetUp() override {
        output_.pixelPitchMm = 0.139;  // profile lengths in mm too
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
    QWidget* imageControl() const { return console_->form().control(ConsoleId::ImageView); }
    view::ImageInspector& inspector() const { return *console_->findChild<view::ImageInspector*>(); }
    void regrab() { shot_ = console_->form().grab().toImage(); }
    // A wheel turn of `notches` over the image control at p (control coordinates).
    void wheel(QPoint p, int notches) {
        QWheelEvent event(QPointF(p), QPointF(imageControl()->mapToGlobal(p)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(imageControl(), &event);
    }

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
        // The readout names the pixel painted under the pointer, exactly.
        const int column = view::shownSourceIndex(offset.x(), w);
        const int row = view::shownSourceIndex(offset.y(), h);
        EXPECT_EQ(readAt(p), "Device Position : (" + std::to_string(column) + " , " + std::to_string(row) +
                                 ")          Pixel Value : " + std::to_string(patternValue(column, row)) + " ")
            << offset.x() << "," << offset.y();
        EXPECT_EQ(paintedGrey(p), patternValue(column, row) & 0xFF) << offset.x() << "," << offset.y();
    }
    // One pixel past each edge is neither picture nor readout.
    const QPoint outside[] = {{-1, h / 2}, {w, h / 2}, {w / 2, -1}, {w / 2, h}};
    for (const QPoint& offset : outside) {
        EXPECT_EQ(readAt(image_.topLeft() + offset), "untouched") << offset.x() << "," << offset.y();
    }
}

TEST_F(PictureReadoutTest, ZoomedOrOneToOneThePointerReadsThePixelPaintedUnderIt) {
    const QImage fit = shot_;
    const QPoint at(200, 150);  // in the control
    readAt(image_.topLeft() + at);
    QTest::keyClick(imageControl(), Qt::Key_1);
    ASSERT_FALSE(inspector().viewport().atFit());
    regrab();
    const auto under = inspector().viewport().pixelAt(at.x(), at.y());
    ASSERT_TRUE(under);
    // One to one: neighbouring screen pixels are neighbouring panel pixels, each read and painted as it is.
    for (const QPoint step : {QPoint(1, 0), QPoint(0, 1), QPoint(-7, 3), QPoint(0, 0)}) {
        const int column = under->column + step.x();
        const int row = under->row + step.y();
        const QPoint p = image_.topLeft() + at + step;
        EXPECT_EQ(readAt(p), view::readoutText(column, row, patternValue(column, row)));
        EXPECT_EQ(paintedGrey(p), patternValue(column, row) & 0xFF);
    }
    // Wheel zoom about the pointer keeps the same pixel under it and reads what it paints, up to 8x.
    for (int i = 0; i < 12; ++i) {
        wheel(at, 1);
    }
    EXPECT_DOUBLE_EQ(inspector().viewport().scaleX(), view::Viewport::kMaxScale);
    EXPECT_EQ(inspector().viewport().pixelAt(at.x(), at.y()), under);
    regrab();
    for (const QPoint offset : {QPoint(0, 0), QPoint(9, 0), QPoint(image_.width() - 1, image_.height() - 1),
                                QPoint(33, image_.height() - 40)}) {
        const auto pixel = inspector().viewport().pixelAt(offset.x(), offset.y());
        ASSERT_TRUE(pixel);
        const QPoint p = image_.topLeft() + offset;
        EXPECT_EQ(readAt(p), view::readoutText(pixel->column, pixel->row, patternValue(pixel->column, pixel->row)));
        if (offset.y() > 30) {  // below the status line
            EXPECT_EQ(paintedGrey(p), patternValue(pixel->column, pixel->row) & 0xFF);
        }
    }
    // A double click is fit again: today's picture, byte for byte.
    QTest::mouseDClick(imageControl(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(inspector().viewport().atFit());
    regrab();
    EXPECT_EQ(shot_.copy(image_), fit.copy(image_));
}

TEST_F(PictureReadoutTest, LeftDragPansAndRightDragWindowsTheRawValues) {
    wheel({245, 225}, 10);
    const auto before = inspector().viewport().pixelAt(100, 100);
    QTest::mousePress(imageControl(), Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(imageControl(), {140, 120});
    QTest::mouseRelease(imageControl(), Qt::LeftButton, {}, {140, 120});
    EXPECT_EQ(inspector().viewport().pixelAt(140, 120), before) << "the picture follows the pointer";

    // Shift 0: the drag starts from the window the picture shows, 256 values from 0, one value per pixel.
    QTest::mousePress(imageControl(), Qt::RightButton, {}, {200, 200});
    QTest::mouseMove(imageControl(), {200 + 744, 200 + 1872});
    QTest::mouseRelease(imageControl(), Qt::RightButton, {}, {200 + 744, 200 + 1872});
    ASSERT_TRUE(inspector().mapping().window);
    EXPECT_EQ(*inspector().mapping().window, (view::WindowLevel{128 + 1872, 256 + 744}));  // 1500 .. 2499
    regrab();
    int checked = 0;
    for (int y = 40; y < image_.height(); y += 37) {
        for (int x = 0; x < image_.width(); x += 29) {
            const auto pixel = inspector().viewport().pixelAt(x, y);
            ASSERT_TRUE(pixel);
            const int value = patternValue(pixel->column, pixel->row);
            const int grey = value < 1500 ? 0 : value >= 2500 ? 255 : (value - 1500) * 256 / 1000;
            ASSERT_EQ(paintedGrey(image_.topLeft() + QPoint(x, y)), grey) << value;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    // Invert, then back to the ordinary picture: at fit it is today's again.
    QTest::keyClick(imageControl(), Qt::Key_I);
    EXPECT_TRUE(inspector().mapping().invert);
    const QImage fit = shot_;
    QTest::keyClick(imageControl(), Qt::Key_R);
    QTest::keyClick(imageControl(), Qt::Key_F);
    EXPECT_TRUE(inspector().mapping().untouched());
    EXPECT_TRUE(inspector().viewport().atFit());
}

// The right button drags the window: its menu request stays with the image, no parent opens a menu that would take
// the drag and the keys.
TEST_F(PictureReadoutTest, TheRightButtonsMenuRequestStopsAtTheImage) {
    struct MenuRequests : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            seen += event->type() == QEvent::ContextMenu ? 1 : 0;
            return false;
        }
    } requests;
    console_->form().installEventFilter(&requests);
    console_->installEventFilter(&requests);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 200), imageControl()->mapToGlobal(QPoint(200, 200)));
    QApplication::sendEvent(imageControl(), &event);
    EXPECT_EQ(requests.seen, 0);
}

TEST_F(PictureReadoutTest, ControlDragGivesTheRawValuesAlongTheLine) {
    QTest::keyClick(imageControl(), Qt::Key_1);
    const QPoint from(50, 60);
    const QPoint to(250, 160);
    QTest::mousePress(imageControl(), Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(imageControl(), to);
    QTest::mouseRelease(imageControl(), Qt::LeftButton, Qt::ControlModifier, to);
    const auto* profile = std::get_if<view::ProfileAnalysis>(&inspector().analysis());
    ASSERT_NE(profile, nullptr);
    const auto a = inspector().viewport().pixelAt(from.x(), from.y());
    const auto b = inspector().viewport().pixelAt(to.x(), to.y());
    EXPECT_EQ(profile->from, a);
    EXPECT_EQ(profile->to, b);
    ASSERT_EQ(profile->profile.samples.size(), 201u);
    for (std::size_t i = 0; i < profile->profile.samples.size(); ++i) {
        const auto& s = profile->profile.samples[i];
        EXPECT_EQ(s.column, a->column + static_cast<int>(i));
        ASSERT_EQ(s.value, patternValue(s.column, s.row));
    }
    EXPECT_DOUBLE_EQ(profile->profile.lengthPixels, std::hypot(200.0, 100.0));
    ASSERT_TRUE(profile->profile.lengthMm);
    EXPECT_DOUBLE_EQ(*profile->profile.lengthMm, std::hypot(200.0, 100.0) * 0.139);

    // Shift and a drag: the histogram of the rectangle; H: of the frame.
    QTest::mousePress(imageControl(), Qt::LeftButton, Qt::ShiftModifier, {10, 10});
    QTest::mouseMove(imageControl(), {19, 14});
    QTest::mouseRelease(imageControl(), Qt::LeftButton, Qt::ShiftModifier, {19, 14});
    const auto* histogram = std::get_if<view::HistogramAnalysis>(&inspector().analysis());
    ASSERT_NE(histogram, nullptr);
    const auto corner = inspector().viewport().pixelAt(10, 10);
    EXPECT_EQ(histogram->statistics.count, 50u);
    EXPECT_EQ(histogram->statistics.minimum, patternValue(corner->column, corner->row));
    EXPECT_EQ(histogram->statistics.maximum, patternValue(corner->column + 9, corner->row + 4));
    QTest::keyClick(imageControl(), Qt::Key_H);
    histogram = std::get_if<view::HistogramAnalysis>(&inspector().analysis());
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->statistics.count, 3072u * 3072u);
    QTest::keyClick(imageControl(), Qt::Key_C);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(inspector().analysis()));
}

}  // namespace
}  // namespace ostrel::test
