// The Calibration page on its real template: initialisation, the list box mirror, the buttons and the
// trackbar releases.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <string_view>

#include "calibration_page.h"
#include "page_fixture.h"
#include "qt_test_application.h"
#include "setting_file.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

// Registered during static initialisation, before the tests start, so the Qt application exists
// when the first widget is created. GoogleTest takes ownership of the environment, and the pointer
// is kept only because a namespace-scope call needs a variable to initialise.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

int cal(CalibrationId control) {
    return id(control);
}

// Runs the real widgets: tests write the files, create the page, send it clicks or keys, and
// compare the widgets with the model, the log and the recorded display calls.
class CalibrationPageTest : public CalibrationContextTest {
protected:
    // Not done in the constructor, because initialisePage() reads the calibration folder: a test
    // has to write its files first. controls(), shownList() and the click helpers use page_ and
    // are valid only after this.
    CCalibration& createPage() {
        page_ = std::make_unique<CCalibration>(context_, display_, displayFrame_);
        page_->initialisePage();
        return *page_;
    }
    ControlAccess& controls() { return page_->controls(); }
    // Reads the QListWidget itself and not the ControlAccess interface, so it shows what the
    // operator sees.
    std::vector<std::string> shownList() {
        std::vector<std::string> names;
        auto* list = page_->controlAs<QListWidget>(CalibrationId::BrightList);
        for (int i = 0; i < list->count(); ++i) {
            names.push_back(list->item(i)->text().toStdString());
        }
        return names;
    }
    // QAbstractButton::click() does nothing on a disabled button, as with a real mouse, which the
    // button test depends on.
    void click(CalibrationId button) { page_->controlAs<QAbstractButton>(button)->click(); }
    // Clicks the trackbar at a fraction of its width and lets the release handler run.
    void clickTrackbar(CalibrationId trackbar, double fraction) {
        auto* slider = page_->controlAs<QSlider>(trackbar);
        // The fraction has to stay below 1 for the point to be inside the widget: 0.999 of a width
        // of 200 gives x = 199, the last column.
        const QPoint at(static_cast<int>(slider->width() * fraction), slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Declared before page_, so it outlives the page that was given it.
    std::vector<std::uint8_t> displayFrame_ = std::vector<std::uint8_t>(kDisplayFrameBytes, 0);
    std::unique_ptr<CCalibration> page_;
};

TEST_F(CalibrationPageTest, WithoutAListFileTheTrackbarsKeepTheirDefaultRange) {
    // Written with contents the program would not produce, so any rewriting of the file would
    // show. With no list file it has to stay as it is.
    writeText(folder() / "Setting.ini", "operator's own");
    createPage();

    EXPECT_EQ(controls().text(cal(CalibrationId::BrightHigh)), "25");
    EXPECT_EQ(controls().text(cal(CalibrationId::BrightLow)), "25");
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkHigh)), "900");
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkLow)), "900");
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkFrameCount)), "20");
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkAverageResult)), "0");
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkStatus)), "No Exist");
    EXPECT_EQ(controls().text(cal(CalibrationId::BpmStatus)), "No Exist");
    EXPECT_TRUE(shownList().empty());
    EXPECT_EQ(readText(folder() / "Setting.ini"), "operator's own");
    EXPECT_EQ(controls().minimum(cal(CalibrationId::BrightControl)), 0);
    EXPECT_EQ(controls().maximum(cal(CalibrationId::BrightControl)), 100);
    EXPECT_EQ(controls().maximum(cal(CalibrationId::ContrastControl)), 100);
    EXPECT_TRUE(messages_.boxes().empty());

    // The highest brightness the operator can reach is then 100.
    for (int i = 0; i < 10; ++i) {
        // One click need not carry the thumb all the way to the pointer. If it moves by a page of
        // 10, ten clicks cover the range from 0 to 100; further ones stay at the maximum.
        clickTrackbar(CalibrationId::BrightControl, 0.999);
    }
    EXPECT_EQ(state_.model.displayAdjustments().brightValue, 100);
    EXPECT_EQ(controls().text(cal(CalibrationId::BrightText)), "100");
}

TEST_F(CalibrationPageTest, AListOfThreeNamesIsShownSortedAndTheTrackbarsAreSetUp) {
    // Case-insensitive order; a case-sensitive sort would put the lower-case name last.
    writeText(folder() / "Bright_List.txt", "BRIGHT_03000.raw bright_00200.raw\r\nBRIGHT_00100.raw\r\n");
    // Two bytes are far from a whole frame, yet the status becomes EXIST: it reports that the file
    // is there, not that it is usable.
    writeBytes(folder() / "DARK.raw", {1, 2});
    createPage();

    EXPECT_EQ(shownList(), (std::vector<std::string>{"BRIGHT_00100.raw", "bright_00200.raw", "BRIGHT_03000.raw"}));
    // With a list file and no Setting.ini, initialisation writes the default one.
    EXPECT_EQ(readText(folder() / "Setting.ini"), calibration::defaultSettingText());
    EXPECT_EQ(controls().text(cal(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(controls().text(cal(CalibrationId::BpmStatus)), "No Exist");

    const int bright = cal(CalibrationId::BrightControl);
    // The range is symmetric about 0, the neutral position, so the thumb starts in the middle and
    // values can be negative. Without a list file it stays at 0 to 100.
    EXPECT_EQ(controls().minimum(bright), -16383);
    EXPECT_EQ(controls().maximum(bright), 16383);
    EXPECT_EQ(controls().value(bright), 0);
    EXPECT_EQ(controls().pageSize(bright), 128);
    EXPECT_EQ(controls().tickFrequency(bright), 128);
    const int contrast = cal(CalibrationId::ContrastControl);
    EXPECT_EQ(controls().minimum(contrast), -100);
    EXPECT_EQ(controls().maximum(contrast), 100);
    EXPECT_EQ(controls().value(contrast), 0);
    EXPECT_EQ(controls().pageSize(contrast), 10);
    EXPECT_EQ(controls().tickFrequency(contrast), 1);
    EXPECT_EQ(state_.model.displayAdjustments(), DisplayAdjustments{});
}

TEST_F(CalibrationPageTest, ASettingFileThatCannotBeWrittenEndsTheInitialisation) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\n");
    fs::create_directory(folder() / "Setting.ini");  // no file can replace a folder
    messages_.setApplicationTitle("Ostrel Master");
    createPage();

    const auto boxes = messages_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Check Setting.ini\n\nC:\\DR_DATA\\Calibration_data\\Setting.ini");
    EXPECT_EQ(boxes[0].caption, "Ostrel Master");
    // Shows the order of the steps: the list is filled before the setting file is written, and the
    // trackbar set-up comes after it. The failure therefore leaves the names shown and the default
    // ranges in place.
    EXPECT_EQ(shownList(), std::vector<std::string>{"BRIGHT_00100.raw"});
    EXPECT_EQ(controls().minimum(cal(CalibrationId::BrightControl)), 0);
    EXPECT_EQ(controls().maximum(cal(CalibrationId::BrightControl)), 100);
    EXPECT_EQ(controls().maximum(cal(CalibrationId::ContrastControl)), 100);
}

TEST_F(CalibrationPageTest, TrackbarReleasesRebuildThePicture) {
    // An empty list file is enough: what counts for the trackbar set-up is that the file exists,
    // not that it names anything.
    writeText(folder() / "Bright_List.txt", "");
    createPage();
    // Drops whatever initialisation drew, so the calls checked below come from the click alone.
    display_.calls.clear();

    // The thumb stands in the middle at 0, so a click at a tenth of the width lies to its left and
    // has to give a negative value. How far it moves is left to the slider.
    clickTrackbar(CalibrationId::BrightControl, 0.1);
    const int position = controls().value(cal(CalibrationId::BrightControl));
    EXPECT_LT(position, 0);
    EXPECT_EQ(state_.model.displayAdjustments().brightValue, position);
    EXPECT_EQ(controls().text(cal(CalibrationId::BrightText)), std::to_string(position));
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 0", "paint"}));

    // A click beside the thumb is one change: one build at its release.
    display_.calls.clear();
    auto* contrast = page_->controlAs<QSlider>(CalibrationId::ContrastControl);
    clickTrackbar(CalibrationId::ContrastControl, 0.95);
    EXPECT_EQ(state_.model.displayAdjustments().contrastValue, contrast->value());
    EXPECT_GT(contrast->value(), 0);
    EXPECT_EQ(controls().text(cal(CalibrationId::ContrastText)), std::to_string(contrast->value()));
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 0", "paint"}));
}

// Keys and the wheel move a trackbar and the picture follows each step at once; a double click brings it back to
// exactly 0. Every change builds and paints once; a step that changes nothing builds nothing.
TEST_F(CalibrationPageTest, TrackbarsFollowKeysWheelAndDoubleClick) {
    writeText(folder() / "Bright_List.txt", "");
    createPage();
    // One input and its expected outcome. An after result of -1 is a marker for "some other
    // position than before", used where the distance depends on the slider; no row computes -1 as
    // a real position, since "left" starts well above 0.
    struct Step {
        const char* what;
        std::function<void(QSlider*)> input;
        std::function<int(int before)> after;  // the position expected from the one before
        bool builds;
    };
    auto key = [](Qt::Key k) { return [k](QSlider* s) { QTest::keyClick(s, k); }; };
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user. The event is
    // sent straight to the slider, so no window focus or real pointer is involved.
    auto wheel = [](int angle) {
        return [angle](QSlider* s) {
            const QPointF at = QPointF(s->rect().center());
            QWheelEvent event(at, s->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(s, &event);
        };
    };
    auto doubleClick = [](QSlider* s) {
        // A quarter of the width is away from the centre, so the press itself may move the thumb.
        // The value must still end at exactly 0.
        QTest::mouseDClick(s, Qt::LeftButton, {}, QPoint(s->width() / 4, s->height() / 2));
    };
    // The rows build on each other. For brightness: 0, 1, 129 after a page of 128, 128, then End.
    // The second End finds the slider already there and must build nothing. The double click
    // returns to 0, so Home starts from a known place.
    const Step steps[] = {
        {"right", key(Qt::Key_Right), [](int v) { return v + 1; }, true},
        {"page up", key(Qt::Key_PageUp), [](int v) { return v + 0; }, true},
        {"left", key(Qt::Key_Left), [](int v) { return v - 1; }, true},
        {"end", key(Qt::Key_End), [](int) { return -1; }, true},
        {"end again", key(Qt::Key_End), [](int v) { return v; }, false},
        {"wheel", wheel(-120), [](int) { return -1; }, true},
        {"double click", doubleClick, [](int) { return 0; }, true},
        {"home", key(Qt::Key_Home), [](int) { return -1; }, true},
        {"double click from the minimum", doubleClick, [](int) { return 0; }, true},
    };
    // Both trackbars run the same steps, each starting from the 0 that initialisation set.
    for (CalibrationId trackbar : {CalibrationId::BrightControl, CalibrationId::ContrastControl}) {
        auto* slider = page_->controlAs<QSlider>(trackbar);
        const bool bright = trackbar == CalibrationId::BrightControl;
        const auto adjusted = [&] {
            const DisplayAdjustments a = state_.model.displayAdjustments();
            return bright ? a.brightValue : a.contrastValue;
        };
        const int text = cal(bright ? CalibrationId::BrightText : CalibrationId::ContrastText);
        for (const Step& step : steps) {
            const int before = slider->value();
            display_.calls.clear();
            step.input(slider);
            QCoreApplication::processEvents();
            const int now = slider->value();
            int want = step.after(before);
            // The table's v + 0 is only a placeholder: the page size differs between the
            // trackbars, 128 for brightness and 10 for contrast, so it is taken from the slider
            // here.
            if (std::string_view(step.what) == "page up") {
                want = before + slider->pageStep();
            } else if (want == -1) {
                want = now;  // where the step ends is the slider's business; that it moved and is shown is ours
                EXPECT_NE(now, before) << step.what;
            }
            EXPECT_EQ(now, want) << step.what;
            // Slider, model and text must agree after every step, including the one that changes
            // nothing.
            EXPECT_EQ(adjusted(), now) << step.what;
            EXPECT_EQ(controls().text(text), std::to_string(now)) << step.what;
            if (step.builds && std::string_view(step.what).starts_with("double")) {
                // The first click of the two is a change of its own.
                EXPECT_FALSE(display_.calls.empty()) << step.what;
                // Each change adds a build and a paint, so an odd number would mean one of them
                // ran without the other.
                EXPECT_EQ(display_.calls.size() % 2, 0u) << step.what;
            } else if (step.builds) {
                EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 0", "paint"})) << step.what;
            } else {
                EXPECT_TRUE(display_.calls.empty()) << step.what;
            }
        }
    }
}

TEST_F(CalibrationPageTest, TheButtonsRunTheirCommands) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\nBRIGHT_00200.raw\n");
    createPage();
    // Any unit other than -1 counts as connected, so the capture buttons arm instead of reporting
    // a missing panel.
    state_.unitId = 4;

    click(CalibrationId::GetDark);
    EXPECT_EQ(state_.captureMode, CaptureMode::Dark);
    // A disabled button does nothing until the capture completes.
    click(CalibrationId::GetBright);
    EXPECT_EQ(state_.captureMode, CaptureMode::Dark);
    controls().setEnabled(cal(CalibrationId::GetBright), true);
    // Enabled again, it still arms nothing while the dark frame is owed: one exposure per press.
    click(CalibrationId::GetBright);
    EXPECT_EQ(state_.captureMode, CaptureMode::Dark);
    // Enabling the button was not enough, because the pending exposure is kept in state_ and not
    // in the button. Once it has ended, the same press arms the bright capture.
    state_.exposure.frameFailed();  // the dark frame failed: that arming has ended
    click(CalibrationId::GetBright);
    EXPECT_EQ(state_.captureMode, CaptureMode::Bright);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Get Dark!", "Get Bright!"}));

    auto* list = page_->controlAs<QListWidget>(CalibrationId::BrightList);
    // Item views receive mouse events on their viewport, and visualItemRect() is given in its
    // coordinates. Row 1 is the second name, which the assertion confirms before anything is
    // deleted.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(controls().selectedIndex(cal(CalibrationId::BrightList)), 1);
    click(CalibrationId::DeleteBright);
    EXPECT_EQ(shownList(), std::vector<std::string>{"BRIGHT_00100.raw"});

    // Answered with a cancel: the recorded request is proof enough that the button reached its
    // command, and no file is written.
    messages_.queueSaveFileAnswer(std::nullopt);
    click(CalibrationId::SaveBmp);
    EXPECT_EQ(messages_.saveFileRequests().size(), 1u);

    // Disabled while the bright capture is pending.
    click(CalibrationId::BpmGenerate);
    EXPECT_TRUE(messages_.boxes().empty());
    controls().setEnabled(cal(CalibrationId::BpmGenerate), true);
    click(CalibrationId::BpmGenerate);
    // The box proves that the click got through this time. No frame files were written, neither
    // bright nor dark, and the one message names the bright frame, so the command ends at the
    // first frame it cannot find.
    EXPECT_EQ(messages_.boxTexts(),
              std::vector<std::string>{"C:\\DR_DATA\\Calibration_data\\BRIGHT_00100.raw Can`t find file."});
}

}  // namespace
}  // namespace ostrel::test
