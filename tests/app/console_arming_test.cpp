// One exposure per press inside the console: the arming buttons wait for the frame however it ends, the pages'
// own enable rules still hold when the lock lifts, a command that would arm without a panel sends nothing, and
// QUIT asks first while the panel is armed or an image is arriving.
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <functional>

#include "acquisition_page.h"
#include "calibration_page.h"
#include "calibration_set.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "setting_page.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

// Drives a whole console through a fake link and checks that one press arms the panel once,
// whatever way the frame then ends. The tests raise connect, image and disconnect events as a
// panel would, and read the outcome from button states, sent commands, message boxes, log rows and
// the exposure state. Start-up itself arms twice and holds the buttons until both frames are in,
// so startReady brings the console to rest before a test presses anything. The last test also
// holds the frame worker, so that QUIT lands while a frame is being handled.
constexpr int kUnit = 1;
const auto kTotal = static_cast<std::int32_t>(kRawFrameBytes);

// In each record the third value plus the fourth gives the fifth: here 0 + 1048576 = 1048576, and
// in the last chunk (total - 1048576) + 1048576 = total. The first value tells the outcome: 0 for
// more to come, 1 for complete, negative for a frame that ended early.
const ImageEventRecord kFirstChunk{0, kTotal, 0, 1 << 20, 1 << 20, 0};
const ImageEventRecord kLastChunk{1, kTotal, kTotal - (1 << 20), 1 << 20, kTotal, 0};
// Both early ends come after one chunk: they add 0 bytes at 1048576, so the fifth value stays
// where the first chunk left it.
const ImageEventRecord kFailed{-1, kTotal, 1 << 20, 0, 1 << 20, 0};
const ImageEventRecord kAborted{-2, kTotal, 1 << 20, 0, 1 << 20, 0};

class ConsoleArmingTest : public ConsoleTest {
protected:
    // A console whose start-up armed Initial and Acquisition, both frames delivered.
    void startReady() {
        // Tests call this once per round, so records of the round before must go, or the count of
        // two ready commands below would be wrong.
        link_.clear();
        messages_.clearRecords();
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        // The calibration set must be on the drive before the start: without one, start-up arms
        // Initial alone and the count below would be 1.
        writeCalibrationSet(drives_.paths());
        start(kUnit);
        link_.raiseConnectResult(kUnit, 0);
        ASSERT_EQ(link_.callsOf<call::SetReadyCommand>().size(), 2u);
        // One frame for each start-up arming; after the first, the second arming still holds the
        // buttons.
        frame();
        frame();
        ASSERT_FALSE(console_->state().exposure.armed());
        // Drops the start-up commands, so a test that presses once can expect exactly one ready
        // command.
        link_.clear();
        messages_.clearRecords();
    }
    void frame() {
        link_.raiseImage(kUnit, kFirstChunk);
        link_.raiseImage(kUnit, kLastChunk);
    }
    // The Console case leaves the switch for the final return, which looks in the console's own
    // form. With no default label, a compiler can warn when a new window is added but not handled.
    QAbstractButton* button(ControlsOf window, int control) {
        switch (window) {
            case ControlsOf::Acquisition:
                return console_->acquisitionPage()->controlAs<QAbstractButton>(control);
            case ControlsOf::Calibration:
                return console_->calibrationPage()->controlAs<QAbstractButton>(control);
            case ControlsOf::Setting:
                return console_->settingPage()->controlAs<QAbstractButton>(control);
            case ControlsOf::Console:
                break;
        }
        return console_->form().controlAs<QAbstractButton>(control);
    }
    bool enabled(ControlsOf window, int control) { return button(window, control)->isEnabled(); }
    // The four arming buttons' enabled states: Acquisition, Get Bright, Get Dark, Initial.
    std::vector<bool> armingButtons() {
        return {enabled(ControlsOf::Acquisition, id(AcquisitionId::Acquisition)),
                enabled(ControlsOf::Calibration, id(CalibrationId::GetBright)),
                enabled(ControlsOf::Calibration, id(CalibrationId::GetDark)),
                enabled(ControlsOf::Setting, id(SettingId::Initial))};
    }
};

TEST_F(ConsoleArmingTest, StartUpFramesAreHandledInTheirOwnModesAndHoldTheButtonsUntilBothEnd) {
    writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
    writeCalibrationSet(drives_.paths());
    start(kUnit);
    link_.raiseConnectResult(kUnit, 0);
    // startReady is not used here because it would deliver both frames before the states in
    // between could be checked.
    EXPECT_EQ(armingButtons(), (std::vector<bool>{false, false, false, false}));

    frame();  // the Initial frame: initialisation, not correction
    EXPECT_EQ(logCount(*console_, "Detector Init Success"), 1);
    EXPECT_EQ(logCount(*console_, "Recv Image Success"), 0);
    EXPECT_EQ(armingButtons(), (std::vector<bool>{false, false, false, false}));

    frame();  // the Acquisition frame: corrected and saved
    EXPECT_EQ(logCount(*console_, "Recv Image Success"), 1);
    // Still 1 after the second frame: each frame is handled in the mode it was armed for, so the
    // second must not count as another initialisation.
    EXPECT_EQ(logCount(*console_, "Detector Init Success"), 1);
    EXPECT_TRUE(std::filesystem::exists(drives_.host("C:\\newimage.raw")));
    // Initial stays disabled until the next Connect, as the Setting page has it.
    EXPECT_EQ(armingButtons(), (std::vector<bool>{true, true, true, false}));
    // The streamed text is evaluated only when the check fails, and then a box exists, so front()
    // is not called on an empty list.
    EXPECT_TRUE(messages_.boxes().empty()) << messages_.boxTexts().front();
}

TEST_F(ConsoleArmingTest, TheButtonsWaitForEveryEndOfTheFrame) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"Saved", [this] { link_.raiseImage(kUnit, kLastChunk); }},
        {"Failed", [this] { link_.raiseImage(kUnit, kFailed); }},
        {"Aborted", [this] { link_.raiseImage(kUnit, kAborted); }},
        {"Disconnected", [this] { link_.raiseDisconnected(kUnit); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReady();
        QAbstractButton* acquisition = button(ControlsOf::Acquisition, id(AcquisitionId::Acquisition));
        acquisition->click();
        acquisition->click();                                   // a double click: the second lands on a disabled button
        console_->acquisitionPage()->commands().acquisition();  // and a press that gets past it arms nothing
        // Three attempts, one command. The first click disables the button at once, Qt ignores the
        // second, and the direct call tests the command's own guard, which does not depend on the
        // button.
        EXPECT_EQ(link_.callsOf<call::SetReadyCommand>().size(), 1u);
        EXPECT_EQ(armingButtons(), (std::vector<bool>{false, false, false, false}));

        // A chunk that is not the last must not lift the lock; the rows below then end the frame
        // in four different ways.
        link_.raiseImage(kUnit, kFirstChunk);
        EXPECT_EQ(armingButtons(), (std::vector<bool>{false, false, false, false}));
        c.end();
        EXPECT_EQ(armingButtons(), (std::vector<bool>{true, true, true, false}));
        EXPECT_FALSE(console_->state().exposure.armed());
        // Each round gets its own console, so a lock left by one kind of end cannot show up in the
        // next.
        console_.reset();
    }
}

TEST_F(ConsoleArmingTest, WithoutAPanelNoArmingButtonSendsAnything) {
    writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
    writeCalibrationSet(drives_.paths());
    start(-1);
    struct Case {
        ControlsOf window;
        int control;
        const char* command;
    };
    const Case cases[] = {
        {ControlsOf::Acquisition, id(AcquisitionId::Acquisition), "Acquisition"},
        {ControlsOf::Calibration, id(CalibrationId::GetBright), "Get Bright"},
        {ControlsOf::Calibration, id(CalibrationId::GetDark), "Get Dark"},
        {ControlsOf::Setting, id(SettingId::Initial), "Initial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        link_.clear();
        messages_.clearRecords();
        const std::string text = std::string(c.command) +
                                 ": the panel is not connected, so nothing was sent. Press Connect on the Setting "
                                 "page, then " +
                                 c.command + " again.";
        // Start-up may already have logged the same text, so the check below is for one more row
        // and not for a fixed number.
        const int rows = logCount(*console_, text);
        // The button must be enabled, or the silence checked below would come from Qt ignoring the
        // click and not from the command refusing.
        ASSERT_TRUE(enabled(c.window, c.control));
        button(c.window, c.control)->click();
        // Stricter than looking for a missing ready command: not even register words may go out.
        EXPECT_TRUE(link_.calls().empty());
        EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{text});
        EXPECT_EQ(logCount(*console_, text), rows + 1);
    }
}

TEST_F(ConsoleArmingTest, QuitAsksFirstWhileThePanelIsArmedOrAnImageArrives) {
    enum class When { Idle, Armed, Receiving };
    struct Case {
        const char* name;
        When when;
        bool answer;
        std::vector<std::string> questions;
        bool closes;
    };
    const std::vector<std::string> receiving{CDQDlg::kQuitWhileReceivingText};
    const std::vector<std::string> armed{CDQDlg::kQuitWhileArmedText};
    // In the Idle row the answer is unused, because no question is expected and so none is queued.
    // The two texts differ, so a row also fails if the console asks about the wrong situation.
    const Case cases[] = {
        {"Idle", When::Idle, false, {}, true},
        {"ArmedYes", When::Armed, true, armed, true},
        {"ArmedNo", When::Armed, false, armed, false},
        {"ReceivingYes", When::Receiving, true, receiving, true},
        {"ReceivingNo", When::Receiving, false, receiving, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startReady();
        // Receiving needs the press as well: it is an armed panel whose first chunk has arrived.
        if (c.when != When::Idle) {
            button(ControlsOf::Acquisition, id(AcquisitionId::Acquisition))->click();
        }
        if (c.when == When::Receiving) {
            link_.raiseImage(kUnit, kFirstChunk);
        }
        if (!c.questions.empty()) {
            messages_.queueYesNoAnswer(c.answer);
        }
        QSignalSpy accepted(console_.get(), &QDialog::accepted);
        console_->form().controlAs<QAbstractButton>(ConsoleId::Quit)->click();
        EXPECT_EQ(messages_.questions(), c.questions);
        EXPECT_EQ(accepted.count(), c.closes ? 1 : 0);
        if (!c.closes) {
            // Still running: the frame arrives and is kept.
            EXPECT_TRUE(console_->isVisible());
            EXPECT_EQ(messages_.applicationTitle(), "Ostrel Master");
            const int saved = logCount(*console_, "Recv Image Success");
            // In the Receiving round the first chunk is already in, so it is sent here for Armed
            // alone; both rounds then finish with the last chunk and one saved frame.
            if (c.when == When::Armed) {
                link_.raiseImage(kUnit, kFirstChunk);
            }
            link_.raiseImage(kUnit, kLastChunk);
            EXPECT_EQ(logCount(*console_, "Recv Image Success"), saved + 1);
        }
        console_.reset();
    }
}

// QUIT while the chain works on an acquired frame (on the frame worker, the UI thread free): the console asks
// first, as while the panel is armed; answered No, the frame is still saved and shown.
TEST_F(ConsoleArmingTest, QuitAsksFirstWhileAFrameIsBeingHandled) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "Yes" : "No");
        startReady();
        // The chain's first step holds the worker until the UI thread has clicked QUIT.
        std::mutex mutex;
        std::condition_variable clicked;
        bool quitClicked = false;
        std::atomic<bool> inChain{false};
        // Runs on the frame worker and blocks it there. Once quitClicked is true the wait returns
        // at once, so later steps that call the hook pass straight through.
        console_->setTimingHooks({}, [&](std::string_view, std::chrono::nanoseconds) {
            inChain = true;
            std::unique_lock lock(mutex);
            clicked.wait(lock, [&] { return quitClicked; });
        });
        bool askedWhileHandling = false;
        // frame() does not return until the frame is handled, so the click has to come from a
        // timer that fires on the UI thread in the meantime.
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Skips ticks before the worker has entered the chain and after the one click.
            // quitClicked is written on this thread alone, so reading it here needs no lock.
            if (!inChain || quitClicked) {
                return;
            }
            // The answer is queued before the click because the question is asked and answered
            // inside it.
            messages_.queueYesNoAnswer(answer);
            console_->form().controlAs<QAbstractButton>(ConsoleId::Quit)->click();
            // Read while the worker is still held; once it is released the arming may end at any
            // moment.
            askedWhileHandling = console_->state().exposure.armed();
            {
                // Setting the flag under the mutex keeps the worker from missing the wake-up
                // between testing the flag and going to sleep.
                std::lock_guard lock(mutex);
                quitClicked = true;
            }
            clicked.notify_all();
        });
        watch.start();
        QSignalSpy accepted(console_.get(), &QDialog::accepted);
        button(ControlsOf::Acquisition, id(AcquisitionId::Acquisition))->click();
        const int saved = logCount(*console_, "Recv Image Success");
        frame();
        watch.stop();

        EXPECT_TRUE(askedWhileHandling);
        EXPECT_EQ(messages_.questions(), std::vector<std::string>{CDQDlg::kQuitWhileArmedText});
        // Yes accepts the dialog once, yet the frame must still be saved, as the row count below
        // checks for both answers.
        EXPECT_EQ(accepted.count(), answer ? 1 : 0);
        // Either way the frame was handled whole before the handler returned.
        EXPECT_EQ(logCount(*console_, "Recv Image Success"), saved + 1);
        EXPECT_FALSE(console_->state().exposure.armed());
        // The hook refers to locals of this round, so it is removed and the console destroyed
        // before they go out of scope.
        console_->setTimingHooks({}, {});
        console_.reset();
    }
}

}  // namespace
}  // namespace ostrel::test
