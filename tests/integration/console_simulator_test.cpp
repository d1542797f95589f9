// The console with the real link library against the simulated panel on 127.0.0.1.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include "acquisition_page.h"
#include "calibration_set.h"
#include "console_dialog.h"
#include "console_harness.h"
#include "console_simulator_fixture.h"
#include "control_ids.h"
#include "detector_event_handler.h"
#include "frame_geometry.h"
#include "link_api.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "register_commands.h"
#include "setting_page.h"
#include "temp_drives.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Given to the panel through the fixture. Each frame request checked below must carry it too, so
// that the expected pixels can be built again.
constexpr std::uint64_t kSeed = 20110203;

// Tests here begin with a drive on which start-up arms both Initial and Acquisition. Unless a test
// only needs the panel, it calls startAndWaitForStartUpFrames() first, so its counts begin with
// two frames sent and one "Recv Image Success".
class ConsoleSimulatorTest : public ConsoleSimulatorFixture {
protected:
    ConsoleSimulatorTest() : ConsoleSimulatorFixture(kSeed, "phantom") {}
    void SetUp() override {
        ConsoleSimulatorFixture::SetUp();
        writeCalibrationSet(tree_.paths());  // every acquisition may be armed
    }

    ControlAccess& acquisition() { return console_->acquisitionPage()->controls(); }
    ControlAccess& setting() { return console_->settingPage()->controls(); }
    int progress() { return acquisition().value(id(AcquisitionId::Progress)); }
    // The assertions end only this helper, not the calling test. They are needed because click()
    // on a disabled button does nothing, which would otherwise show up only as a timeout in the
    // wait that follows.
    void click(TemplateWidget& form, int control) {
        auto* button = form.controlAs<QAbstractButton>(control);
        ASSERT_NE(button, nullptr) << control;
        ASSERT_TRUE(button->isEnabled()) << control;
        button->click();
    }
    // The frame received holds exactly the simulator's last frame (the RawFrame is the corrected copy of it).
    void expectReceivedFrameIsLastPanelFrame(sim::FrameKind kind) {
        const auto request = server_->lastFrameRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->kind, kind);
        EXPECT_EQ(request->seed, kSeed);
        const std::vector<std::uint16_t> expected = server_->builder().buildFrame(*request);
        ASSERT_EQ(expected.size(), kFramePixels);
        const auto& raw = console_->state().acquisitionBuffer;
        // The buffer may be larger than a frame; only its first kRawFrameBytes bytes are compared.
        ASSERT_GE(raw.size(), kRawFrameBytes);
        // Pixels travel low byte first; compare value by value.
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            // For example, the bytes 0x34, 0x12 give 0x34 | 0x1200 = 0x1234, whatever the byte
            // order of the host.
            const std::uint16_t v = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
            mismatches += v != expected[i] ? 1 : 0;
        }
        // Differences are counted and checked once, so a wrong frame gives one failure with a
        // number instead of one for every pixel.
        EXPECT_EQ(mismatches, 0u);
    }
};

TEST_F(ConsoleSimulatorTest, StartUpConnectsInitialisesAndAcquiresThePhantom) {
    startAndWaitForStartUpFrames();
    const auto log = logMessages(*console_);
    EXPECT_TRUE(logHas(*console_, "Connect Success")) << joined(log);
    EXPECT_TRUE(logHas(*console_, "Detector Init Start"));
    EXPECT_TRUE(logHas(*console_, "Ready On"));
    EXPECT_FALSE(logHas(*console_, "Connect Fail"));
    EXPECT_FALSE(logHas(*console_, "Recv Image Fail"));
    // Each frame is handled in the mode that armed it: the first initialises, the second is an acquisition.
    EXPECT_EQ(logCount(*console_, "Detector Init Success"), 1);
    // The panel sent two frames, but the first is logged as "Detector Init Success" and does not
    // count here.
    EXPECT_EQ(received(), 1);
    // One beep for two frames: it belongs to the initialisation, as the next test shows by
    // clearing the record and sending Initial alone.
    EXPECT_EQ(messages_.beeps(), (std::vector<RecordedBeep>{{1000, 100}}));
    EXPECT_EQ(server_->stats().framesFailed, 0u);
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(server_->stats().framesSent, 2u);
    EXPECT_EQ(server_->stats().ready, 2u);
    // The panel holds the start-up profile, Option bit 6 clear (Acquisition was last).
    const sim::PanelWords words = server_->words();
    EXPECT_EQ(words.GateTiming, kFactoryRegisterWords.GateTiming);
    EXPECT_EQ(words.Option & 0x40u, 0u);
    // Acquisition was armed last, so the panel's last request is the exposure and not the dark
    // frame of Initial.
    expectReceivedFrameIsLastPanelFrame(sim::FrameKind::Exposure);
    EXPECT_EQ(server_->lastFrameRequest()->scene, sim::Scene::Phantom);
}

TEST_F(ConsoleSimulatorTest, InitialThenAcquisitionAfterReconnecting) {
    startAndWaitForStartUpFrames();
    TemplateWidget& page = *console_->settingPage();
    // Initial is disabled once sent; a new connection enables it again.
    EXPECT_FALSE(setting().isEnabled(id(SettingId::Initial)));
    click(page, id(SettingId::Disconnect));
    // A negative unit ID means that no panel is connected. The link closes in its own time, so
    // Connect is pressed only after this.
    ASSERT_TRUE(pumpUntil([&] { return console_->state().unitId < 0; }, 20s));
    // The log is newest first, so front() is the latest line.
    EXPECT_TRUE(logMessages(*console_).front().starts_with("Disconnect Unit ID : "));
    click(page, id(SettingId::Connect));
    // The line from start-up is still in the log, so the new connection makes the count 2.
    ASSERT_TRUE(pumpUntil([&] { return logCount(*console_, "Connect Success") == 2; }, 20s)) << joinedLog();

    // Drops the start-up beep, so that the check below sees only the one from this Initial.
    messages_.clearRecords();
    click(page, id(SettingId::Initial));
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Initialisation);
    ASSERT_TRUE(pumpUntil([&] { return logCount(*console_, "Detector Init Success") == 2; }, 60s)) << joinedLog();
    EXPECT_EQ(messages_.beeps(), (std::vector<RecordedBeep>{{1000, 100}}));
    EXPECT_EQ(logCount(*console_, "Recv Image Success"), 1) << "an initialisation frame is not logged as one";
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Initialisation);
    EXPECT_EQ(server_->lastFrameRequest()->kind, sim::FrameKind::Dark);
    const std::span<const std::uint16_t> raw = console_->rawFrame();
    // The RawFrame is all zero after an initialisation, although the panel did send a Dark frame.
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](std::uint16_t p) { return p == 0; }));

    click(*console_->acquisitionPage(), id(AcquisitionId::Acquisition));
    // The second such line in the log: one from start-up and this one, with the initialisation
    // between them not counted.
    ASSERT_TRUE(pumpUntil([&] { return logCount(*console_, "Recv Image Success") == 2; }, 60s));
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);
    EXPECT_EQ(progress(), 100);
    expectReceivedFrameIsLastPanelFrame(sim::FrameKind::Exposure);
}

// Records, at every paint of the image control, which 512-row bands of the DisplayFrame hold a picture.
class BandRecorder : public QObject {
public:
    // Keeps a reference to the buffer, not a copy, so each paint is judged by what the buffer
    // holds at that moment. The vector must outlive the recorder.
    explicit BandRecorder(const std::vector<std::uint8_t>& display) : display_(display) {}
    // Runs before the widget handles the event, and returns false so that the widget still paints.
    // A mask equal to the last one is not stored again, so extra repaints between two bands leave
    // no trace and masks lists only the changes.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const unsigned mask = filledBands();
            if (masks.empty() || masks.back() != mask) {
                masks.push_back(mask);
            }
        }
        return false;
    }
    // Sets bit n when band n holds at least one non-zero byte; band 0 is the top 512 rows. With
    // only rows 2048 to 3071 filled, bands 4 and 5 give 0b110000. A band counts as soon as one
    // byte is set, so the buffer has to be zeroed before the capture.
    unsigned filledBands() const {
        // 512 rows of 3072 pixels at 3 bytes each, 4,718,592 bytes. The six bands read below cover
        // 3072 rows, so the display buffer must hold at least six times this.
        constexpr std::size_t kBandBytes = std::size_t{512} * 3072 * 3;
        unsigned mask = 0;
        for (int band = 0; band < 6; ++band) {
            const auto* begin = display_.data() + band * kBandBytes;
            if (std::any_of(begin, begin + kBandBytes, [](std::uint8_t b) { return b != 0; })) {
                mask |= 1u << band;
            }
        }
        return mask;
    }
    std::vector<unsigned> masks;

private:
    const std::vector<std::uint8_t>& display_;
};

TEST_F(ConsoleSimulatorTest, WithoutFullLoadImageThePictureFillsFromTheBottomBand) {
    startAndWaitForStartUpFrames();
    // Paint events reach only a widget that is on screen, so the window must be exposed before the
    // recorder can see anything.
    console_->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console_.get()));

    acquisition().setChecked(id(AcquisitionId::FullLoadImage), false);
    // This must stay a reference: the recorder has to watch the page's own buffer, which the
    // console fills, and a copy would stay black.
    auto& frames = console_->acquisitionPage()->frames();
    // Start-up left a whole picture here. Without clearing it, the mask would be 0b111111 from the
    // first paint and the order of the bands could not be seen.
    std::fill(frames.display.begin(), frames.display.end(), std::uint8_t{0});
    BandRecorder recorder(frames.display);
    QWidget* image = console_->form().control(ConsoleId::ImageView);
    image->installEventFilter(&recorder);

    click(*console_->acquisitionPage(), id(AcquisitionId::Acquisition));
    ASSERT_TRUE(pumpUntil([&] { return logCount(*console_, "Recv Image Success") == 2; }, 60s));
    // Paints after the capture are of no interest, and recorder is a local that must not be called
    // once the test has returned.
    image->removeEventFilter(&recorder);

    // Paints that came before the first band see the cleared buffer and give 0. How many there are
    // depends on the window system, so they are left out.
    std::vector<unsigned> nonEmpty;
    for (unsigned m : recorder.masks) {
        if (m != 0) {
            nonEmpty.push_back(m);
        }
    }
    // Band 5 (the bottom rows) first, then upwards, one band per band event; the final refresh
    // leaves the whole picture.
    EXPECT_EQ(nonEmpty, (std::vector<unsigned>{0b100000, 0b110000, 0b111000, 0b111100, 0b111110, 0b111111}));
    EXPECT_EQ(console_->state().bandCountdown, -1);
    expectReceivedFrameIsLastPanelFrame(sim::FrameKind::Exposure);
}

TEST_F(ConsoleSimulatorTest, ReadAndWriteRegisterMatchThePanel) {
    startAndWaitForStartUpFrames();
    TemplateWidget& form = console_->form();
    const int expper = id(SettingId::Expper);

    // Read Register replaces an edited field with the panel's word.
    setting().setText(expper, "1234");
    click(form, id(ConsoleId::ReadRegister));
    ASSERT_TRUE(pumpUntil([&] { return logHas(*console_, "Read Status"); }, 20s));
    const sim::PanelWords held = server_->words();
    // The panel's words are packed. The link library's own functions split them into fields, which
    // can then be compared with the text on the Setting page.
    GateTimingFields timing{};
    link_.changeToGateTiming(timing, held.GateTiming);
    GateTimingValueFields timingValue{};
    link_.changeToGateTimingValue(timingValue, held.GateTimingValue);
    IRCustomFields irCustom{};
    link_.changeToIRCustom(irCustom, held.IRCustom);
    EXPECT_EQ(setting().text(expper), std::to_string(timing.EXPPER));
    EXPECT_EQ(setting().text(id(SettingId::CpvCap)), std::to_string(timingValue.CPVCAP));
    EXPECT_EQ(setting().text(id(SettingId::DetectorReadyTime)), std::to_string(irCustom.DetectorReadyTime));
    // The expected message is made from the panel's words with the handler's own formatter, so one
    // comparison covers all nine words.
    const StatusRecord report{.GateMode = held.GateMode,
                              .GateTimingValue = held.GateTimingValue,
                              .GateTiming = held.GateTiming,
                              .ReadyTiming = held.ReadyTiming,
                              .ELTiming = held.ELTiming,
                              .ChargeTiming = held.ChargeTiming,
                              .ReadyCommand = held.ReadyCommand,
                              .IRCustom = held.IRCustom,
                              .Option = held.Option};
    const auto boxes = messages_.boxes();
    ASSERT_FALSE(boxes.empty());
    // Only the newest box is looked at, since the record has not been cleared since start-up.
    EXPECT_EQ(boxes.back().text, DetectorEventHandler::statusDumpText(report));
    EXPECT_EQ(boxes.back().caption, "ostrel-master");

    // Write Register sends what the fields encode; the panel ends up holding exactly those words.
    setting().setText(expper, "3000");
    messages_.clearRecords();
    // Start-up has already configured the panel, so the counters are compared with this snapshot
    // and not with fixed numbers.
    const auto before = server_->stats();
    click(form, id(ConsoleId::WriteRegister));
    // Checked without pumping, as the line is logged within the click. The panel receives the
    // words later, hence the wait on its counter next.
    ASSERT_TRUE(logHas(*console_, "Write Register"));
    ASSERT_TRUE(pumpUntil([&] { return server_->stats().setconfig == before.setconfig + 1; }, 20s));
    // One Write Register also resets the panel once.
    EXPECT_EQ(server_->stats().resets, before.resets + 1);
    const sim::PanelWords written = server_->words();
    link_.changeToGateTiming(timing, written.GateTiming);
    EXPECT_EQ(timing.EXPPER, 3000);
    // The expected dump is built from what the panel now holds, so a match shows that the operator
    // was shown the words that arrived. Unlike the status record above, it has no ReadyCommand.
    const RegisterWords shown{.GateMode = written.GateMode,
                              .GateTimingValue = written.GateTimingValue,
                              .GateTiming = written.GateTiming,
                              .ReadyTiming = written.ReadyTiming,
                              .ELTiming = written.ELTiming,
                              .ChargeTiming = written.ChargeTiming,
                              .IRCustom = written.IRCustom,
                              .Option = written.Option};
    ASSERT_EQ(messages_.boxes().size(), 1u);
    EXPECT_EQ(messages_.boxes()[0].text, registers::writeRegisterDump(shown));
    EXPECT_EQ(written.Option & 0x40u, 0u);
}

// Whichever side's proof fails, the operator reads "Connect Fail" and, just after it, that the password
// was refused; the console's proof reaches the panel only when the panel proved itself first.
TEST_F(ConsoleSimulatorTest, RefusedLinkPasswordLogsConnectFailThenTheRefusalAndRestoresTheControls) {
    // Must differ from kPanelPassword, or the first case would connect.
    const std::string wrong = "not-the-link-password";
    const struct {
        const char* what;
        std::string password;
        sim::FaultMode fault;
        // Chooses the panel counter that must rise: refusedLogins when the console's proof
        // arrived, abandonedLogins when the console gave up before sending it.
        bool proofReachesPanel;
    } cases[] = {
        {"the console holds another password", wrong, sim::FaultMode::None, false},
        {"the panel refuses the right password", kPanelPassword, sim::FaultMode::RefuseLogin, true},
        {"a host without the password answers", kPanelPassword, sim::FaultMode::Impostor, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the console starts, because start-up connects by itself.
        server_->setFault(c.fault, false);
        // One panel serves all three cases and its counters keep adding up, so each case is
        // measured against its own snapshot.
        const sim::PanelStats before = server_->stats();
        startConsole(c.password);
        ASSERT_TRUE(pumpUntil([&] { return logHas(*console_, DetectorEventHandler::kPasswordRefusedText); }, 20s))
            << joinedLog();
        ASSERT_TRUE(pumpUntil([&] { return console_->state().unitId < 0; }, 20s));
        const auto log = logMessages(*console_);  // newest first
        const auto fail = std::find(log.begin(), log.end(), "Connect Fail");
        ASSERT_NE(fail, log.end()) << joined(log);
        // With the newest line first, the line logged just after "Connect Fail" is the element
        // before it. This check keeps fail - 1 inside the vector.
        ASSERT_NE(fail, log.begin());
        EXPECT_EQ(*(fail - 1), "Panel refused the link password") << joined(log);
        EXPECT_EQ(logCount(*console_, "Connect Fail"), 1);
        EXPECT_EQ(logCount(*console_, "Panel refused the link password"), 1);
        EXPECT_FALSE(logHas(*console_, "Connect Success"));
        // After a refusal the operator must be able to correct the address or port and try again,
        // while the controls that need a connection stay disabled.
        for (SettingId control : {SettingId::PanelAddress, SettingId::Port, SettingId::Connect}) {
            EXPECT_TRUE(setting().isEnabled(id(control))) << id(control);
        }
        EXPECT_FALSE(setting().isEnabled(id(SettingId::Disconnect)));
        EXPECT_FALSE(setting().isEnabled(id(SettingId::Reset)));

        // The panel counts a login in its own time, maybe after the console has shown the refusal.
        // The wait accepts either counter; the checks below then decide which one had to rise. In
        // the second case refusedLogins rises by 1 and abandonedLogins by 0.
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto s = server_->stats();
                return s.refusedLogins + s.abandonedLogins > before.refusedLogins + before.abandonedLogins;
            },
            10s));
        const sim::PanelStats after = server_->stats();
        EXPECT_EQ(after.refusedLogins, before.refusedLogins + (c.proofReachesPanel ? 1 : 0));
        EXPECT_EQ(after.abandonedLogins, before.abandonedLogins + (c.proofReachesPanel ? 0 : 1));
        EXPECT_EQ(after.logins, before.logins);
        // An absolute count: no case gets as far as a frame, so it stays 0 through all three.
        EXPECT_EQ(after.framesSent, 0u);
        // The password in use must appear neither in a log line nor in a message box.
        for (const auto& [time, text] : logRows(*console_)) {
            EXPECT_EQ(text.find(c.password), std::string::npos) << text;
        }
        for (const auto& text : messages_.boxTexts()) {
            EXPECT_EQ(text.find(c.password), std::string::npos) << text;
        }
        // Ends this console before the next case sets its fault. The next console starts with a
        // log of its own, which is why the counts of 1 above hold in every round.
        console_.reset();
        messages_.clearRecords();
    }
}

// QUIT while a frame streams at the panel's own pace: the console goes away promptly, and the
// link and the simulator are fit for the next console.
TEST_F(ConsoleSimulatorTest, QuitInTheMiddleOfAFrame) {
    // The fixture sets no limit on the pace. At the default pace a frame lasts long enough for the
    // wait below to catch the progress between 0 and 100.
    server_->setPacing(sim::kDefaultPacingMbps);
    for (int round = 0; round < 3; ++round) {
        startConsole();
        ASSERT_TRUE(pumpUntil([&] { return progress() > 0 && progress() < 100; }, 30s))
            << "round " << round << ": " << joinedLog();
        // Queued before the click, because the question is asked and answered while the click is
        // still running.
        messages_.queueYesNoAnswer(true);  // "An image is being received. Quit anyway?"
        click(console_->form(), id(ConsoleId::Quit));
        EXPECT_EQ(messages_.questions().back(), CDQDlg::kQuitWhileReceivingText);
        QElapsedTimer timer;
        timer.start();
        // The destructor does the closing, so this line is what the timer measures: under 5
        // seconds even with a frame half received.
        console_.reset();
        EXPECT_LT(timer.elapsed(), 5000) << "round " << round;
        // Events still queued for the old console must not reach anything.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(server_->running());
    // The panel notices a cut-off frame in its own time, so the counter is waited for and not read
    // at once.
    EXPECT_TRUE(pumpUntil([&] { return server_->stats().framesFailed >= 1; }, 10s));

    // A fourth console on the same link and panel, still at the default pace, must bring its
    // start-up acquisition to the end. Its log is new, so the count is 1.
    startConsole();
    EXPECT_TRUE(pumpUntil([&] { return logCount(*console_, "Recv Image Success") == 1; }, 60s)) << joinedLog();
}

// No exposure is wasted: a press that the console would have to drop requests no frame, and a double press
// requests one.
TEST_F(ConsoleSimulatorTest, ArmingAsksThePanelForOneFrameOrNone) {
    startAndWaitForStartUpFrames();
    // The baseline for the counts below: one request for Initial and one for Acquisition.
    ASSERT_EQ(server_->stats().ready, 2u);
    TemplateWidget& page = *console_->acquisitionPage();
    // The button is pressed directly and not through click(), which asserts that it is enabled:
    // the second of two quick presses may find it disabled.
    auto* acquire = page.controlAs<QAbstractButton>(id(AcquisitionId::Acquisition));

    // DARK.raw gone: one box, no frame requested.
    std::filesystem::remove(tree_.paths().toHost("C:\\DR_DATA\\Calibration_data\\DARK.raw"));
    messages_.clearRecords();
    acquire->click();
    ASSERT_EQ(messages_.boxTexts().size(), 1u);
    EXPECT_NE(messages_.boxTexts()[0].find("DARK.raw is missing"), std::string::npos) << messages_.boxTexts()[0];
    EXPECT_EQ(server_->stats().ready, 2u);

    // A double press: one frame requested, handled, and the button back.
    writeCalibrationSet(tree_.paths());
    messages_.clearRecords();
    // No events are pumped between the two presses, so the second comes before the frame of the
    // first can have been handled.
    acquire->click();
    acquire->click();
    ASSERT_TRUE(pumpUntil([&] { return received() == 2 && acquire->isEnabled(); }, 60s)) << joinedLog();
    // Two from start-up and one for both presses together. The press without DARK.raw added none.
    EXPECT_EQ(server_->stats().ready, 3u);
    EXPECT_EQ(server_->stats().framesSent, 3u);
    // The text after << is evaluated only when the check fails, and then there is a box, so
    // front() is never called on an empty list.
    EXPECT_TRUE(messages_.boxTexts().empty()) << messages_.boxTexts().front();

    // The panel goes away in mid-frame: the press after it says how to connect, and requests nothing.
    server_->setFault(sim::FaultMode::DropMidFrame, false);
    acquire->click();
    // Waits for the button as well as the lost connection, since a press on a disabled button
    // would do nothing and prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return console_->state().unitId < 0 && acquire->isEnabled(); }, 60s)) << joinedLog();
    EXPECT_TRUE(logHas(*console_, "Recv Image Fail"));
    // Taken after the drop, because the capture that was cut off had itself asked for a frame.
    const auto before = server_->stats();
    acquire->click();
    // Compares the whole list, which was last cleared before the double press: the lost frame
    // raised no box of its own, and this press raised exactly one.
    EXPECT_EQ(messages_.boxTexts(),
              std::vector<std::string>{"Acquisition: the panel is not connected, so nothing was sent. Press Connect "
                                       "on the Setting page, then Acquisition again."});
    EXPECT_EQ(server_->stats().ready, before.ready);
    // Nothing at all went out: no frame request and no register write.
    EXPECT_EQ(server_->stats().setconfig, before.setconfig);
}

// A fresh drive holds no calibration: start-up initialises the panel and arms no acquisition it would have
// to drop, so the panel sends one frame and none fails.
class FreshDriveTest : public ConsoleSimulatorFixture {
protected:
    // Derives from the base fixture and not from ConsoleSimulatorTest, whose SetUp would write the
    // calibration set that has to be absent here.
    FreshDriveTest() : ConsoleSimulatorFixture(kSeed, "phantom") {}
};

TEST_F(FreshDriveTest, StartUpLosesNoFrame) {
    // With no Acquisition armed, this wait ends as soon as the initialisation frame has been
    // handled.
    startAndWaitForStartUpFrames();
    EXPECT_EQ(logCount(*console_, "Detector Init Success"), 1);
    EXPECT_EQ(received(), 0);
    EXPECT_FALSE(logHas(*console_, "Recv Image Fail"));
    // The operator is told once, in a box, why no acquisition followed.
    ASSERT_EQ(messages_.boxTexts().size(), 1u);
    EXPECT_EQ(messages_.boxTexts()[0].rfind("The panel was not armed", 0), 0u) << messages_.boxTexts()[0];
    const auto stats = server_->stats();
    // One request and one frame, against two of each on a drive with a calibration set.
    EXPECT_EQ(stats.ready, 1u);
    EXPECT_EQ(stats.framesSent, 1u);
    EXPECT_EQ(stats.framesFailed, 0u);
}

}  // namespace
}  // namespace ostrel::test
