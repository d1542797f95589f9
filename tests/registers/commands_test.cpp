/*
 * Runs the command handlers behind the two pages against a link that records its calls. A handler
 * looks at the unit number in the shared state to decide whether a panel is connected, where 0 is
 * a valid unit and -1 is none, then reads the controls, calls the link and reports through the log
 * and message boxes. The tests set controls and unit number first and then compare the recorded
 * calls, log lines and boxes. Records pile up within a test, so tests with several phases clear
 * them or count on the earlier entries.
 */
#include <gtest/gtest.h>

#include "register_codec.h"
#include "register_commands.h"
#include "register_fixture.h"
#include "setting_commands.h"

namespace ostrel::test {
namespace {

using registers::Register;
using Strings = std::vector<std::string>;

class CommandsTest : public RegisterFixture {
protected:
    // Fields as a connected console has them: the defaults on both pages.
    void showDefaults() {
        // The shown values live in the controls, so a short-lived codec is enough. The option word
        // isn't among those shown, which leaves the option boxes as the test set them.
        registers::RegisterCodec codec(state.model, link);
        const RegisterWords& rs = kFactoryRegisterWords;
        codec.ShowRegisterWord(Register::GateMode, rs.GateMode);
        codec.ShowRegisterWord(Register::GateTimingValue, rs.GateTimingValue);
        codec.ShowRegisterWord(Register::GateTiming, rs.GateTiming);
        codec.ShowRegisterWord(Register::ReadyTiming, rs.ReadyTiming);
        codec.ShowRegisterWord(Register::ELTiming, rs.ELTiming);
        codec.ShowRegisterWord(Register::ChargeTiming, rs.ChargeTiming);
        codec.ShowRegisterWord(Register::IRCustom, rs.IRCustom);
        codec.ShowRegisterWord(Register::ReadyCommand, rs.ReadyCommand);
    }

    // Both command objects are built on the same context, so a unit number or control set by a
    // test reaches either of them.
    registers::SettingCommands settingCommands_{ctx};
    registers::RegisterCommands registerCommands_{ctx};
};

TEST_F(CommandsTest, ConnectPassesLeadingPortAndConfiguredPassword) {
    setting_.setText(id(SettingId::PanelAddress), "127.0.0.1");
    // The port is read as a leading number, so "70a0" connects to port 70 instead of being
    // refused.
    setting_.setText(id(SettingId::Port), "70a0");
    link.connectResult = 2;
    settingCommands_.connect();

    EXPECT_EQ(link.calls(),
              (std::vector<LinkCall>{call::Connect{
                  .address = "127.0.0.1", .port = 70, .user = "ostrel", .password = kTestLinkSecret, .reserved = 0}}));
    // The number returned by the link becomes the unit that later commands use.
    EXPECT_EQ(state.unitId, 2);
    EXPECT_EQ(log.lines(), (Strings{"Connect Unit ID : 2"}));
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::PanelAddress)));
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::Port)));
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::Connect)));
    EXPECT_TRUE(setting_.isEnabled(id(SettingId::Disconnect)));
    EXPECT_TRUE(setting_.isEnabled(id(SettingId::Reset)));
    EXPECT_TRUE(setting_.isEnabled(id(SettingId::Initial)));
}

TEST_F(CommandsTest, FailedConnectRestoresTheConnectionControlsAndKeepsInitial) {
    setting_.setText(id(SettingId::PanelAddress), "127.0.0.1");
    // Text without a number gives port 0, and the connection is still tried with it.
    setting_.setText(id(SettingId::Port), "abc");
    // Both buttons start disabled, so the checks below can tell a button that the failure enables
    // from one that it leaves alone.
    setting_.setEnabled(id(SettingId::Connect), false);
    setting_.setEnabled(id(SettingId::Initial), false);
    link.connectResult = -1;
    settingCommands_.connect();

    EXPECT_EQ(link.calls(),
              (std::vector<LinkCall>{call::Connect{
                  .address = "127.0.0.1", .port = 0, .user = "ostrel", .password = kTestLinkSecret, .reserved = 0}}));
    EXPECT_EQ(state.unitId, -1);
    EXPECT_EQ(log.lines(), (Strings{"Connect Fail"}));
    // The loop variable hides the id function inside the body only. The list in braces is
    // evaluated before the variable comes into scope, so the calls there still reach the function.
    for (int id : {id(SettingId::PanelAddress), id(SettingId::Port), id(SettingId::Connect), id(SettingId::Disconnect),
                   id(SettingId::Reset)}) {
        EXPECT_TRUE(setting_.isEnabled(id)) << id;
    }
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::Initial)));
    // The password goes to the link but must not turn up in a log line, also when the connection
    // fails.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(kTestLinkSecret), std::string::npos);
    }
}

// Without a unit the command sends nothing and leaves the mode list and the Connect button alone,
// yet it still disables Disconnect, Reset and Initial. With a unit it also calls the link, puts
// the mode list back to its first item and enables Connect.
TEST_F(CommandsTest, DisconnectWithAndWithoutPanel) {
    setting_.setSelectedIndex(id(SettingId::OperationMode), 2);
    // Connect is disabled beforehand so that the first half can show that it stays so and the
    // second half that it is enabled.
    setting_.setEnabled(id(SettingId::Connect), false);
    settingCommands_.disconnect();
    EXPECT_TRUE(link.calls().empty());
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::OperationMode)), 2);
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::Connect)));
    for (int id : {id(SettingId::Disconnect), id(SettingId::Reset), id(SettingId::Initial)}) {
        EXPECT_FALSE(setting_.isEnabled(id)) << id;
    }

    state.unitId = 5;
    settingCommands_.disconnect();
    EXPECT_EQ(link.calls(), (std::vector<LinkCall>{call::Disconnect{.unit = 5}}));
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::OperationMode)), 0);
    EXPECT_TRUE(setting_.isEnabled(id(SettingId::Connect)));
    EXPECT_EQ(state.unitId, 5);  // reset only by the link's disconnect event
}

// Without a panel the press leaves no trace, not even a log line.
TEST_F(CommandsTest, ResetOnlyWithPanel) {
    settingCommands_.reset();
    EXPECT_TRUE(link.calls().empty());
    EXPECT_TRUE(log.lines().empty());
    state.unitId = 1;
    settingCommands_.reset();
    EXPECT_EQ(link.callNames(), (Strings{"resetVision"}));
    EXPECT_EQ(log.lines(), (Strings{"Unit Reset"}));
}

// The first press has no panel: the same text goes to a box and to the log, and the button stays
// enabled for another try. The second press, with a panel, sends the eight words and then the
// ready command.
TEST_F(CommandsTest, InitialSendsWordsWithBitSixThenTheReadyCommand) {
    showDefaults();
    settingCommands_.Initial();
    EXPECT_TRUE(link.calls().empty());
    EXPECT_TRUE(setting_.isEnabled(id(SettingId::Initial)));
    EXPECT_TRUE(messages.sleeps().empty());
    const std::string notConnected =
        "Initial: the panel is not connected, so nothing was sent. Press Connect on the Setting page, then Initial "
        "again.";
    EXPECT_EQ(messages.boxTexts(), (Strings{notConnected}));
    EXPECT_EQ(log.lines(), (Strings{notConnected}));
    // The refusal is removed from the log so that the later comparison sees just the lines of the
    // successful press.
    log.clear();

    state.unitId = 3;
    acquisition_.setChecked(optionBoxId(0), true);
    acquisition_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    acquisition_.setSelectedIndex(id(AcquisitionId::Hsm), 1);
    settingCommands_.Initial();

    const RegisterWords& rs = kFactoryRegisterWords;
    // The factory words were decoded into the controls and must come out of them unchanged. The
    // option value is box 0, 0x01, plus bit 6, 0x40, which this command sets, so 0x41.
    EXPECT_EQ(link.calls(), (std::vector<LinkCall>{call::SetConfig{.unit = 3,
                                                                   .gateMode = rs.GateMode,
                                                                   .gateTimingValue = rs.GateTimingValue,
                                                                   .gateTiming = rs.GateTiming,
                                                                   .readyTiming = rs.ReadyTiming,
                                                                   .elTiming = rs.ELTiming,
                                                                   .chargeTiming = rs.ChargeTiming,
                                                                   .irCustom = rs.IRCustom,
                                                                   .option = 0x41},
                                                   call::SetReadyCommand{.unit = 3,
                                                                         .ledRsv1 = 1,
                                                                         .ledRsv0 = 0,
                                                                         .captureMemoryTest = 1,
                                                                         .act = 0,
                                                                         .hsm = 1,
                                                                         .readyToStart = 1}}));
    // The capture mode marks an initialisation as under way. The button is disabled too, but the
    // last part of this test shows that the button alone isn't what prevents a second run.
    EXPECT_EQ(state.captureMode, CaptureMode::Initialisation);
    EXPECT_TRUE(acquisition_.isChecked(optionBoxId(6)));
    EXPECT_FALSE(setting_.isEnabled(id(SettingId::Initial)));
    EXPECT_EQ(log.lines(), (Strings{"Detector Init Start", "Initialize Memory Scanning..."}));
    EXPECT_EQ(messages.sleeps(), (std::vector<int>{500}));

    // Pressed again before its frame (the button re-enabled by a Connect): one exposure per press.
    link.clear();
    setting_.setEnabled(id(SettingId::Initial), true);
    settingCommands_.Initial();
    EXPECT_TRUE(link.calls().empty());
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(CommandsTest, SetNetworkRunsTheDialogAndSendsItsValues) {
    state.unitId = 2;
    // A unit is set here, so it is the missing dialog and not a missing panel that stops the
    // command.
    settingCommands_.setNetwork();  // no dialog available: nothing happens
    EXPECT_TRUE(link.calls().empty());

    setting_.setText(id(SettingId::PanelAddress), "127.0.0.1");
    setting_.setText(id(SettingId::Port), "7000");
    std::vector<std::string> presets;
    std::optional<registers::NetworkSettings> answer;
    // The lambda holds answer by reference, so giving it a value later changes what the next run
    // of the dialog returns. While it is empty it stands for a dialog closed without values, after
    // which nothing is sent or logged.
    settingCommands_.setNetworkDialog([&](const std::string& address, const std::string& port) {
        presets = {address, port};
        return answer;
    });
    settingCommands_.setNetwork();
    // The dialog is handed the address and port as they stand on the Setting page, as text.
    EXPECT_EQ(presets, (Strings{"127.0.0.1", "7000"}));
    EXPECT_TRUE(link.calls().empty());
    EXPECT_TRUE(log.lines().empty());

    // The port comes back as text and is read by its leading digits, so "7100x" is sent as 7100.
    answer = registers::NetworkSettings{"127.0.0.2", "255.255.255.0", "127.0.0.1", "0.0.0.0", "7100x"};
    settingCommands_.setNetwork();
    EXPECT_EQ(link.calls(), (std::vector<LinkCall>{call::SetNetwork{.unit = 2,
                                                                    .address = "127.0.0.2",
                                                                    .subnetMask = "255.255.255.0",
                                                                    .gateway = "127.0.0.1",
                                                                    .dnsServer = "0.0.0.0",
                                                                    .port = 7100}}));
    EXPECT_EQ(log.lines(), (Strings{"Set Network Information"}));
}

TEST_F(CommandsTest, ReadRegisterRequestsOnlyWithPanel) {
    registerCommands_.readRegister();
    EXPECT_TRUE(link.calls().empty());
    // Unit 0 is a real panel. A check that treats 0 as not connected would fail here.
    state.unitId = 0;
    registerCommands_.readRegister();
    EXPECT_EQ(link.calls(), (std::vector<LinkCall>{call::RequestConfig{.unit = 0}}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CommandsTest, WriteRegisterWithoutPanelOnlyLogs) {
    registerCommands_.writeRegister();
    EXPECT_TRUE(link.calls().empty());
    EXPECT_EQ(log.lines(), (Strings{"Disconnected Status"}));
    // Unlike Initial, this command reports a missing panel in the log without opening a box.
    EXPECT_TRUE(messages.boxes().empty());
}

// The width must be below the period, compared after the read limits. 100 and 100 are refused as
// equal; 2000 and 1500 both become 1023 and are refused for the same reason.
TEST_F(CommandsTest, WriteRegisterRefusesElPulseNotBelowPeriodAfterTheReset) {
    struct Case {
        const char* width;
        const char* period;
    };
    for (const Case c : {Case{"100", "100"}, Case{"2000", "1500"}}) {
        // The records are cleared for each pair, because the checks below expect exactly one
        // reset, one log line and one box.
        link.clear();
        log.clear();
        messages.clearRecords();
        showDefaults();
        setting_.setText(id(SettingId::ElPulseWidth), c.width);
        setting_.setText(id(SettingId::ElPeriod), c.period);
        state.unitId = 1;
        registerCommands_.writeRegister();

        // The reset goes out before the values are compared, so a refused write has still reset
        // the panel; no configuration follows it.
        EXPECT_EQ(link.callNames(), (Strings{"resetVision"})) << c.width;
        EXPECT_EQ(log.lines(), (Strings{"Unit Reset"}));
        const auto boxes = messages.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "EL Value Error !");
        EXPECT_EQ(boxes[0].source, platform::CaptionSource::ApplicationTitle);
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Default);
    }
    // These are the limited values of the last pair: the refusal leaves the rewritten text in the
    // controls.
    EXPECT_EQ(setting_.text(id(SettingId::ElPulseWidth)), "1023");
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "1023");
}

TEST_F(CommandsTest, WriteRegisterShowsTheDumpThenSendsWithBitSixClear) {
    // Small words show their leading zeros.
    link.define(0x00A0001E, GateTimingValueFields{.CPVCAP = 160, .CPVRDY = 30});
    // Defining a word together with its fields makes the link's encoding of those fields known, so
    // the dump can be compared as literal text.
    link.define(0x0000073C, ChargeTimingFields{.GSCANI = 4, .GLOOP = 7, .SH0 = 60});
    showDefaults();
    registers::RegisterCodec codec(state.model, link);
    // Replaces the charge timing that showDefaults has just filled in, so it has to come after
    // that call.
    codec.ShowRegisterWord(Register::ChargeTiming, 0x0000073C);
    // 99 against 100 is the closest pair that passes the width check, next to the refused 100 and
    // 100.
    setting_.setText(id(SettingId::ElPulseWidth), "99");
    setting_.setText(id(SettingId::ElPeriod), "100");
    link.define(0x800A0063, ELTimingFields{.ELControl = 0, .ELPulseWidth = 99, .ELPeriod = 100});
    // Box 6 is checked on purpose: the write has to clear it, while box 7 must survive. The two
    // would give 0xC0, and 0x80 is what is sent.
    acquisition_.setChecked(optionBoxId(6), true);
    acquisition_.setChecked(optionBoxId(7), true);
    state.unitId = 6;
    registerCommands_.writeRegister();

    const auto boxes = messages.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Seven words are listed, each with eight hexadecimal digits, in the order in which they are
    // sent. The option word goes to the panel but isn't part of the dump.
    EXPECT_EQ(boxes[0].text,
              "Write Register\n======================================================\n"
              "GATEMODE : 0x50000067\nGateTimeVal : 0x00A0001E\nGateTime : 0x09C40001\nReadyTime : 0x0FA000C8\n"
              "ELTime : 0x800A0063\nChargeTime : 0x0000073C\nIRCustom : 0x03E80000");
    // This caption comes from the executable's name, while the refusal box above takes the
    // application title.
    EXPECT_EQ(boxes[0].source, platform::CaptionSource::ExecutableName);
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(log.lines(), (Strings{"Unit Reset", "Write Register"}));
    // The reset comes before the configuration, and the words must equal those in the dump, so
    // what the operator sees is what is sent.
    EXPECT_EQ(link.calls(),
              (std::vector<LinkCall>{call::ResetVision{.unit = 6}, call::SetConfig{.unit = 6,
                                                                                   .gateMode = 0x50000067,
                                                                                   .gateTimingValue = 0x00A0001E,
                                                                                   .gateTiming = 0x09C40001,
                                                                                   .readyTiming = 0x0FA000C8,
                                                                                   .elTiming = 0x800A0063,
                                                                                   .chargeTiming = 0x0000073C,
                                                                                   .irCustom = 0x03E80000,
                                                                                   .option = 0x80}}));
    // The cleared bit is also written back to the page, so a later read of the boxes starts
    // without it.
    EXPECT_FALSE(acquisition_.isChecked(optionBoxId(6)));
}

TEST_F(CommandsTest, DefaultShowsTheRegisterSetOnlyWithPanel) {
    // Values that differ from the defaults are put in first, so the checks can tell a press that
    // was ignored from one that filled the page.
    setting_.setText(id(SettingId::Expper), "777");
    acquisition_.setChecked(optionBoxId(3), true);
    registerCommands_.showDefaults();
    EXPECT_EQ(setting_.text(id(SettingId::Expper)), "777");
    EXPECT_TRUE(log.lines().empty());

    state.unitId = 0;
    // The list is moved off its default so that the check below proves that the ready command is
    // shown along with the registers.
    acquisition_.setSelectedIndex(id(AcquisitionId::LedRsv1), 0);
    registerCommands_.showDefaults();
    EXPECT_EQ(setting_.text(id(SettingId::Expper)), "2500");
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "1000");
    EXPECT_EQ(setting_.text(id(SettingId::DetectorReadyTime)), "1000");
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::Ag)), 3);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::LedRsv1)), 1);
    EXPECT_TRUE(acquisition_.isChecked(optionBoxId(3)));  // Option boxes are left alone
    // Showing the defaults changes the page alone; nothing reaches the panel with this command.
    EXPECT_TRUE(link.calls().empty());
    EXPECT_EQ(log.lines(), (Strings{"Default Register"}));
}

}  // namespace
}  // namespace ostrel::test
