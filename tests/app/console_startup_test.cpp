// The start-up sequence over the fake link: the order of the link calls, the log, the
// minimised window and the factory register words, with and without a panel.
#include <QAbstractButton>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>

#include "acquisition_page.h"
#include "calibration_set.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "event_bridge.h"
#include "setting_page.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

// The tests prepare the drives, output settings and link result, call start() to run the whole
// start-up, then compare what the fake link, the message service and the console recorded. The
// argument of start() is what connect returns: 2 stands for a panel with that unit id, -1 for
// none. Whatever start-up reads must be in place before that call. Later steps act on the running
// console by raising a link result, pressing a button or destroying it, often after link_.clear()
// so that only new calls are counted.
constexpr std::uint32_t kOptionBit6 = 0x40;

// logMessages() puts the newest line first, so the reversed copy reads in the order the lines were
// written and can be compared with a sequence of steps.
std::vector<std::string> bottomUp(CDQDlg& console) {
    auto messages = logMessages(console);
    return {messages.rbegin(), messages.rend()};
}

// The first line a new operator needs: where the files behind C:\ are.
std::string driveCLine(const std::filesystem::path& root) {
    return "Drive C is " + root.string();
}

// Searches both log columns and the message boxes for the link password. Call it at the end of a
// test, since it sees only what has been logged or shown by then.
void expectNoSecret(CDQDlg& console, const RecordingMessageService& messages) {
    for (const auto& [time, text] : logRows(console)) {
        EXPECT_EQ(text.find(kTestLinkPassword), std::string::npos) << text;
        EXPECT_EQ(time.find(kTestLinkPassword), std::string::npos) << time;
    }
    for (const auto& box : messages.boxTexts()) {
        EXPECT_EQ(box.find(kTestLinkPassword), std::string::npos) << box;
    }
}

TEST_F(ConsoleTest, OutputSettingsThatCannotBeUsedAreLoggedOnceAtStartUp) {
    // The two settings together yield three problems. They must be set before start(), which is
    // when the console logs them.
    output_ = platform::parseOutputSettings({.formats = "raw,png,dicom,PNG", .pixelPitchMm = "0,139"});
    // Asserted first, because with an empty list the loop below would check nothing and still
    // pass.
    ASSERT_EQ(output_.problems.size(), 3u);
    start(2);
    const std::vector<std::string> log = bottomUp(*console_);
    for (const std::string& problem : output_.problems) {
        // A count of exactly 1 catches a missing line as well as a repeated one.
        EXPECT_EQ(std::count(log.begin(), log.end(), problem), 1) << problem;
    }
}

TEST_F(ConsoleTest, StartUpConnectsInitialisesAndAcquires) {
    // The port written here comes back twice below: in the recorded connect call and in the
    // Setting page's Port field.
    writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
    writeCalibrationSet(drives_.paths());
    start(2);

    // The handler is set before connect, so it is in place when the link first has something to
    // report. The two setConfig and setReadyCommand pairs belong to Initial and then Acquisition.
    EXPECT_EQ(link_.callNames(), (std::vector<std::string>{"initNetwork", "setHandler", "connect", "setConfig",
                                                           "setReadyCommand", "setConfig", "setReadyCommand"}));
    EXPECT_EQ(link_.handler(), &OnDetectorEvent);

    // Comparing the whole list also proves that connect was called just once.
    EXPECT_EQ(link_.callsOf<call::Connect>(), (std::vector<call::Connect>{{.address = "127.0.0.1",
                                                                           .port = kPanelPort,
                                                                           .user = "ostrel",
                                                                           .password = kTestLinkPassword,
                                                                           .reserved = 0}}));

    const auto configs = link_.callsOf<call::SetConfig>();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].unit, 2);
    // The mask leaves the other option bits free: 0x40 is bit 6 alone, so the result is 0x40 when
    // set and 0 when clear.
    EXPECT_EQ(configs[0].option & kOptionBit6, kOptionBit6) << "Initial reads out dark";
    EXPECT_EQ(configs[1].unit, 2);
    EXPECT_EQ(configs[1].option & kOptionBit6, 0u) << "Acquisition clears bit 6";
    // Both commands send the same register words apart from the Option word: the profile loaded at start-up.
    const auto registerWords = [](call::SetConfig c) {
        // The parameter is a copy, so clearing the option here leaves the recorded call as it was.
        c.option = 0;
        return c;
    };
    EXPECT_EQ(registerWords(configs[0]), registerWords(configs[1]));
    // Checking the first command is enough, as the comparison above has shown the second carries
    // the same gate timing.
    EXPECT_EQ(configs[0].gateTiming, kFactoryRegisterWords.GateTiming);

    const auto ready = link_.callsOf<call::SetReadyCommand>();
    ASSERT_EQ(ready.size(), 2u);
    for (const call::SetReadyCommand& command : ready) {
        // LED_RSV1 1, LED_RSV0 0 and ReadyToStart 1; the other fields as the Acquisition page shows them.
        EXPECT_EQ(command.unit, 2);
        EXPECT_EQ(command.ledRsv1, 1);
        EXPECT_EQ(command.ledRsv0, 0);
        EXPECT_EQ(command.readyToStart, 1);
    }

    // "Connect Success" is absent here: it is logged only when the link reports its result, which
    // the test raises further down.
    EXPECT_EQ(bottomUp(*console_),
              (std::vector<std::string>{driveCLine(drives_.driveC()), "Load Value Completed.", "Connect Unit ID : 2",
                                        "Detector Init Start", "Initialize Memory Scanning...", "Ready On"}));
    // One wait of 500 in all. The braces matter: parentheses would build a list of 500 zeros.
    EXPECT_EQ(messages_.sleeps(), std::vector<int>{500});

    EXPECT_TRUE(console_->isMinimized());
    EXPECT_TRUE(console_->isVisible());
    EXPECT_EQ(console_->windowTitle(), "Ostrel Master");
    EXPECT_EQ(messages_.applicationTitle(), "Ostrel Master");

    const RegisterWords& rs = console_->state().registerSet;
    // The words are spelled out rather than compared with kFactoryRegisterWords, so a change to
    // that table shows up here.
    EXPECT_EQ(rs.GateMode, 0x50000067u);
    EXPECT_EQ(rs.GateTimingValue, 0x00A0001Eu);
    EXPECT_EQ(rs.GateTiming, 0x09C40001u);
    EXPECT_EQ(rs.ReadyTiming, 0x0FA000C8u);
    EXPECT_EQ(rs.ELTiming, 0x800A03E8u);
    EXPECT_EQ(rs.ChargeTiming, 0x0004073Cu);
    EXPECT_EQ(rs.IRCustom, 0x03E80000u);
    EXPECT_EQ(rs.ReadyCommand, 0x80000000u);
    EXPECT_EQ(kFactoryNormalization, 7);

    EXPECT_EQ(console_->state().unitId, 2);
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition) << "Acquisition follows Initial at once";
    // The size is checked before the contents because all_of is true for an empty buffer. A frame
    // of 3072 by 3072 16-bit values takes 18,874,368 bytes, so it fits.
    EXPECT_EQ(console_->state().acquisitionBuffer.size(), 19'000'000u);
    EXPECT_TRUE(std::all_of(console_->state().acquisitionBuffer.begin(), console_->state().acquisitionBuffer.end(),
                            [](std::uint8_t b) { return b == 0; }));

    auto& setting = console_->settingPage()->controls();
    EXPECT_EQ(setting.text(id(SettingId::PanelAddress)), "127.0.0.1");
    EXPECT_EQ(setting.text(id(SettingId::Port)), std::to_string(kPanelPort));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Connect)));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Initial))) << "Initial was sent";

    // The link's answer: the image buffer is handed over and the log says so.
    EXPECT_EQ(link_.raiseConnectResult(2, 0), 0);
    EXPECT_EQ(logMessages(*console_).front(), "Connect Success");
    // The link holds the address of the console's own buffer, so the vector must not be resized or
    // replaced while the link may write to it.
    EXPECT_EQ(link_.imageBuffer(), console_->state().acquisitionBuffer.data());
    EXPECT_EQ(link_.imageBufferSize(), 19'000'000u);

    expectNoSecret(*console_, messages_);
}

TEST_F(ConsoleTest, StartUpWithoutAPanelStillCompletes) {
    start(-1);

    // Nothing is armed without a panel, and the operator is told once how to connect.
    EXPECT_EQ(link_.callNames(), (std::vector<std::string>{"initNetwork", "setHandler", "connect"}));
    // The same text is expected in the message box and as the last log line, so the two cannot
    // drift apart.
    const std::string notConnected =
        "Initial: the panel is not connected, so nothing was sent. Press Connect on the Setting page, then Initial "
        "again.";
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{notConnected});

    EXPECT_EQ(bottomUp(*console_), (std::vector<std::string>{driveCLine(drives_.driveC()), "Load Value Completed.",
                                                             "Connect Fail", notConnected}));
    // With a panel the same sequence waits once for 500; here it ends before that wait.
    EXPECT_TRUE(messages_.sleeps().empty()) << "Initial stops at once";
    EXPECT_TRUE(console_->isMinimized());
    EXPECT_EQ(console_->state().unitId, -1);
    // The mode still moves on to Acquisition although no configuration was sent, so captureMode
    // alone does not tell that a panel is armed; unitId does.
    EXPECT_EQ(console_->state().captureMode, CaptureMode::Acquisition);

    auto& setting = console_->settingPage()->controls();
    for (SettingId control :
         {SettingId::PanelAddress, SettingId::Port, SettingId::Connect, SettingId::Disconnect, SettingId::Reset}) {
        // Connect must stay enabled for the retry below, unlike after a successful connect, which
        // disables it.
        EXPECT_TRUE(setting.isEnabled(id(control))) << id(control);
    }
    // The operator can connect again with the same address.
    link_.connectResult = 5;
    // Drops the start-up's failed connect, so the single call found after the click is the retry.
    link_.clear();
    console_->settingPage()->controlAs<QAbstractButton>(SettingId::Connect)->click();
    const auto connects = link_.callsOf<call::Connect>();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].address, "127.0.0.1");
    EXPECT_EQ(logMessages(*console_).front(), "Connect Unit ID : 5");

    expectNoSecret(*console_, messages_);
}

TEST_F(ConsoleTest, QuitClosesTheConsoleAndClearsTheTitle) {
    start(-1);
    // The spy has to be attached before the click, or the signal would be missed.
    QSignalSpy accepted(console_.get(), &QDialog::accepted);
    console_->form().controlAs<QAbstractButton>(ConsoleId::Quit)->click();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(console_->result(), QDialog::Accepted);
    EXPECT_EQ(messages_.applicationTitle(), "");
    // Cleared between quitting and destruction, so the list below holds only what the destructor
    // calls.
    link_.clear();
    console_.reset();
    // Leaving closes the link (joins its threads) and makes no other call.
    EXPECT_EQ(link_.callNames(), std::vector<std::string>{"closeNetwork"});
}

}  // namespace
}  // namespace ostrel::test
