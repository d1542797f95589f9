// The pixel readout, driven by real mouse moves over the console window.
#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>

#include "acquisition_page.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "template_widget.h"
#include "viewport.h"

namespace ostrel::test {
namespace {

std::string readoutText(int column, int row, int value) {
    return "Device Position : (" + std::to_string(column) + " , " + std::to_string(row) +
           ")          Pixel Value : " + std::to_string(value) + " ";
}

class ReadoutTest : public ConsoleTest {
protected:
    void startShown(int connectResult) {
        start(connectResult);
        showNormal();
        image_ = console_->form().control(ConsoleId::ImageView)->geometry();
        readout_ = console_->form().controlAs<QLineEdit>(ConsoleId::PixelReadout);
        ASSERT_NE(readout_, nullptr);
        ASSERT_GT(image_.width(), 100);
        ASSERT_GT(image_.height(), 100);
        // A point of the console's own background, right of the image.
        background_ = QPoint(image_.right() + 3, image_.center().y());
        ASSERT_EQ(console_->form().childAt(background_), nullptr) << "background point lies on a control";
    }
    // The pointer moves to p (console coordinates) as the window system reports it.
    void moveTo(QPoint p) {
        readout_->setText(QStringLiteral("untouched"));
        QTest::mouseMove(console_.get(), p);
        QApplication::processEvents();
    }
    std::string text() const { return readout_->text().toStdString(); }
    void setPixel(int column, int row, std::uint8_t low, std::uint8_t high) {
        console_->rawFrame()[std::size_t{3072} * row + column] = static_cast<std::uint16_t>(low | high << 8);
    }

    QRect image_;
    QPoint background_;
    QLineEdit* readout_ = nullptr;
};

TEST_F(ReadoutTest, WithoutAPanelEveryMoveReadsZeros) {
    startShown(-1);
    setPixel(0, 0, 0x34, 0x12);
    setPixel(1536, 1536, 0x34, 0x12);
    const QPoint points[] = {image_.topLeft(), image_.center(), background_};
    for (const QPoint& p : points) {
        moveTo(p);
        EXPECT_EQ(text(), readoutText(0, 0, 0)) << p.x() << "," << p.y();
    }
}

TEST_F(ReadoutTest, ConnectedMovesReadTheRawFrameUnderThePointer) {
    startShown(1);
    ASSERT_GE(console_->state().unitId, 0);

    struct Case {
        QPoint offset;  // from the image's top-left corner
    };
    const Case cases[] = {
        {{0, 0}},
        {{image_.width() / 2, image_.height() / 2}},
        {{image_.width() - 1, image_.height() - 1}},
        {{image_.width() / 3, image_.height() / 5}},
    };
    int value = 4660;
    for (const Case& c : cases) {
        // The pixel the picture shows under the pointer.
        const int column = view::shownSourceIndex(c.offset.x(), image_.width());
        const int row = view::shownSourceIndex(c.offset.y(), image_.height());
        ASSERT_LT(column, 3072);
        ASSERT_LT(row, 3072);
        setPixel(column, row, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8));
        moveTo(image_.topLeft() + c.offset);
        EXPECT_EQ(text(), readoutText(column, row, value)) << c.offset.x() << "," << c.offset.y();
        value += 0x1111;
    }
    // Bytes 0x34 0x12 read low byte first; the top-left corner shows the first pixel after the hidden 36.
    setPixel(36, 36, 0x34, 0x12);
    moveTo(image_.topLeft());
    EXPECT_EQ(text(), readoutText(36, 36, 4660));
    EXPECT_EQ(readout_->text().size(), QString::fromStdString(readoutText(36, 36, 4660)).size());

    // Off the image, onto the background: the last reading stays.
    QTest::mouseMove(console_.get(), image_.topLeft());
    QApplication::processEvents();
    const std::string last = text();
    QTest::mouseMove(console_.get(), background_);
    QApplication::processEvents();
    EXPECT_EQ(text(), last);
    // Just past the right and bottom edges is outside too.
    QTest::mouseMove(console_.get(), QPoint(image_.left() + image_.width(), image_.center().y()));
    QApplication::processEvents();
    EXPECT_EQ(text(), last);
}

TEST_F(ReadoutTest, MovesOverOtherControlsLeaveTheReadout) {
    startShown(1);
    setPixel(36, 36, 7, 0);
    QTest::mouseMove(console_.get(), image_.topLeft());
    QApplication::processEvents();
    ASSERT_EQ(text(), readoutText(36, 36, 7));
    // The panel goes away; moves over the QUIT button and the log are theirs, not the console's.
    link_.raiseDisconnected(1);
    ASSERT_LT(console_->state().unitId, 0);
    for (ConsoleId control : {ConsoleId::Quit, ConsoleId::EventLog, ConsoleId::ReadRegister}) {
        QWidget* w = console_->form().control(control);
        ASSERT_NE(w, nullptr);
        QTest::mouseMove(console_.get(), w->geometry().center());
        QApplication::processEvents();
        EXPECT_EQ(text(), readoutText(36, 36, 7)) << id(control);
    }
    // Over the background the console reads zeros again.
    QTest::mouseMove(console_.get(), background_);
    QApplication::processEvents();
    EXPECT_EQ(text(), readoutText(0, 0, 0));
}

}  // namespace
}  // namespace ostrel::test
