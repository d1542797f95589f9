// The display glue on the real widgets: the Acquisition page's Normalization list and time label, the image
// control of the console's template, and the DisplayReady gate.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>

#include "acquisition_page.h"
#include "control_ids.h"
#include "discarding_doubles.h"
#include "display_controller.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "picture_stage.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "temp_folder.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class DisplayGlueTest : public ::testing::Test {
protected:
    DisplayGlueTest() : drives_(drive_.path()) { state_.registerSet = kFactoryRegisterWords; }

    void SetUp() override {
        page_.initialisePage();
        console_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&console_));
    }

    ControlAccess& acquisition() { return page_.controls(); }
    void fillRaw(std::uint16_t value) {
        auto pixels = display_.rawFrame();
        std::fill(pixels.begin(), pixels.end(), value);
    }
    // The grey of every DisplayFrame pixel, or -1 when the pixels differ.
    int uniformDisplayGrey() {
        const auto& display = page_.frames().display;
        const bool uniform =
            std::all_of(display.begin(), display.end(), [&](std::uint8_t b) { return b == display[0]; });
        return uniform ? display[0] : -1;
    }
    // What the window shows in the image control after PaintDisplay, read from the window's own surface.
    QImage shownPicture() {
        display_.paintDisplay();
        const QRect area = image_->geometry();
        return console_.screen()
            ->grabWindow(console_.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    }
    static bool allGrey(const QImage& picture, int grey) {
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) != qRgb(grey, grey, grey)) {
                    return false;
                }
            }
        }
        return !picture.isNull();
    }
    std::string timeLabel() { return acquisition().text(id(AcquisitionId::AcquisitionTime)); }

    TempFolder drive_;
    platform::DrivePaths drives_;
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    NoLog log_;
    ConsoleContext context_{state_, link_, messages_, drives_, log_, "secret"};
    TemplateWidget console_{TemplateId::Console};
    QWidget* image_ = console_.control(ConsoleId::ImageView);
    acquisition::FrameBuffers picture_;
    DisplayController display_{context_, picture_, image_};
    CAcquisition page_{context_, display_, picture_};
};

TEST_F(DisplayGlueTest, TheNormalizationListIsTheShiftOfEveryBuildAndPaint) {
    ASSERT_NE(image_, nullptr);
    fillRaw(5000);
    const struct {
        int index;
        int grey;
    } cases[] = {{7, 39}, {0, 5000 & 0xFF}, {3, (5000 >> 3) & 0xFF}, {8, 19}};
    for (const auto& c : cases) {
        acquisition().setSelectedIndex(id(AcquisitionId::Normalization), c.index);
        display_.buildDisplayFrame(255, 0);
        EXPECT_EQ(uniformDisplayGrey(), c.grey) << "index " << c.index;
        EXPECT_TRUE(allGrey(shownPicture(), c.grey)) << "index " << c.index;
    }
    // A band build reads the list afresh too, and changes only its own rows.
    acquisition().setSelectedIndex(id(AcquisitionId::Normalization), 7);
    display_.buildDisplayFrame(2, 0);
    const auto& display = page_.frames().display;
    constexpr std::size_t kBandBytes = std::size_t{512} * 3072 * 3;
    EXPECT_EQ(display[2 * kBandBytes], 39);
    EXPECT_EQ(display[3 * kBandBytes - 1], 39);
    EXPECT_EQ(display[2 * kBandBytes - 1], 19);
    EXPECT_EQ(display[3 * kBandBytes], 19);
}

TEST_F(DisplayGlueTest, OnlyRefreshFlagOneRewritesTheTimeLabel) {
    const std::string initial = "00/00/0000 00:00:00";
    ASSERT_EQ(timeLabel(), initial);
    for (int flag : {0, 2, -1, 255}) {
        display_.buildDisplayFrame(255, flag);
        display_.buildDisplayFrame(4, flag);
        EXPECT_EQ(timeLabel(), initial) << "flag " << flag;
    }
    display_.buildDisplayFrame(255, 1);
    EXPECT_EQ(timeLabel(), "02/01/2011 14:05:09");
    messages_.setLocalTime(platform::LocalDateTime{2024, 12, 31, 23, 59, 58});
    display_.buildDisplayFrame(5, 1);
    EXPECT_EQ(timeLabel(), "12/31/2024 23:59:58");
}

TEST_F(DisplayGlueTest, NothingIsPaintedWhileTheDisplayIsNotReady) {
    acquisition().setSelectedIndex(id(AcquisitionId::Normalization), 0);
    fillRaw(200);
    display_.buildDisplayFrame(255, 0);
    ASSERT_EQ(uniformDisplayGrey(), 200);

    page_.frames().displayReady = false;
    EXPECT_TRUE(allGrey(shownPicture(), 0)) << "the control stays black";
    page_.frames().displayReady = true;
    EXPECT_TRUE(allGrey(shownPicture(), 200));
}

// The closing display stage hands the frame's pixels to the display instead of copying them: the RawFrame is the
// frame's buffer, built and painted with its Normalization, and the frame goes back with the RawFrame's old pixels.
TEST_F(DisplayGlueTest, ATakenFrameBecomesTheRawFrameWithoutACopy) {
    fillRaw(200);
    FramePool pool;
    Frame frame(pool.acquire(), CaptureMode::Acquisition, FrameSettings{}, {});
    std::fill(frame.pixels().begin(), frame.pixels().end(), std::uint16_t{5000});
    frame.setNormalization(7);
    const std::uint16_t* framePixels = frame.pixels().data();

    display_.takeFrame(frame);
    EXPECT_EQ(display_.rawFrame().data(), framePixels);
    EXPECT_TRUE(
        std::all_of(display_.rawFrame().begin(), display_.rawFrame().end(), [](std::uint16_t v) { return v == 5000; }));
    EXPECT_TRUE(std::all_of(frame.pixels().begin(), frame.pixels().end(), [](std::uint16_t v) { return v == 200; }));
    EXPECT_EQ(acquisition().selectedIndex(id(AcquisitionId::Normalization)), 7);
    EXPECT_EQ(uniformDisplayGrey(), 39);
    EXPECT_TRUE(allGrey(shownPicture(), 39));

    // A frame of another size cannot be traded: it is copied, as showFrame does.
    Frame empty(FramePixels{}, CaptureMode::Acquisition, FrameSettings{}, {});
    display_.takeFrame(empty);
    EXPECT_EQ(display_.rawFrame().data(), framePixels);
}

// The corrected frame's picture is built while the frame is saved (PictureStage) and the display trades it in: the
// same bytes as its own build, the time label and the painted picture as before. A picture built with another
// recipe than the display's (here: the frame's Normalization changed after it was built) is not used.
TEST_F(DisplayGlueTest, APictureBuiltAheadIsTheDisplaysOwnBuild) {
    const auto frameOf = [](FramePool& pool, DisplayAdjustments adjustments) {
        FrameSettings settings;
        settings.display = adjustments;
        Frame frame(pool.acquire(), CaptureMode::Acquisition, settings, {});
        // Every value at least once, so the whole mapping is compared.
        for (std::size_t i = 0; i < frame.pixels().size(); ++i) {
            frame.pixels()[i] = static_cast<std::uint16_t>(i * 40503U);
        }
        frame.setNormalization(5);
        return frame;
    };
    FramePool pool;
    for (const DisplayAdjustments adjustments :
         {DisplayAdjustments{}, DisplayAdjustments{-300, 40}, DisplayAdjustments{900, -70}}) {
        Frame plain = frameOf(pool, adjustments);
        display_.takeFrame(plain);
        const std::vector<std::uint8_t> built = page_.frames().display;

        fillRaw(0);
        display_.buildDisplayFrame(255, 0);
        messages_.setLocalTime(platform::LocalDateTime{2026, 12, 18, 11, 0, 0});
        Frame ahead = frameOf(pool, adjustments);
        PictureStage stage;
        ASSERT_EQ(stage.process(ahead), StageResult::Continue);
        display_.takeFrame(ahead);
        EXPECT_TRUE(page_.frames().display == built) << adjustments.brightValue;
        EXPECT_EQ(timeLabel(), "12/18/2026 11:00:00");
        EXPECT_EQ(acquisition().selectedIndex(id(AcquisitionId::Normalization)), 5);

        Frame plainAtSix = frameOf(pool, adjustments);
        plainAtSix.setNormalization(6);
        display_.takeFrame(plainAtSix);
        const std::vector<std::uint8_t> builtAtSix = page_.frames().display;
        ASSERT_FALSE(builtAtSix == built);
        Frame stale = frameOf(pool, adjustments);
        ASSERT_EQ(stage.process(stale), StageResult::Continue);
        stale.setNormalization(6);
        display_.takeFrame(stale);
        EXPECT_TRUE(page_.frames().display == builtAtSix) << "a picture of another Normalization is not shown";
        EXPECT_EQ(acquisition().selectedIndex(id(AcquisitionId::Normalization)), 6);
    }
    // A frame that no correction gave a Normalization gets no picture ahead.
    Frame uncorrected(pool.acquire(), CaptureMode::Acquisition, FrameSettings{}, {});
    PictureStage stage;
    EXPECT_EQ(stage.process(uncorrected), StageResult::Continue);
    std::vector<std::uint8_t> other(kDisplayFrameBytes, 1);
    EXPECT_FALSE(uncorrected.tradePicture({-1, DisplayAdjustments{}}, other));
}

}  // namespace
}  // namespace ostrel::test
