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
        registers::RegisterCodec codec(setting, acquisition, link);
        const RegisterSet& rs = kRegisterSetDefaults;
        codec.ShowRegisterWord(Register::GateMode, rs.GateMode);
        codec.ShowRegisterWord(Register::GateTimingValue, rs.GateTimingValue);
        codec.ShowRegisterWord(Register::GateTiming, rs.GateTiming);
        codec.ShowRegisterWord(Register::ReadyTiming, rs.ReadyTiming);
        codec.ShowRegisterWord(Register::ELTiming, rs.ELTiming);
        codec.ShowRegisterWord(Register::ChargeTiming, rs.ChargeTiming);
        codec.ShowRegisterWord(Register::IRCustom, rs.IRCustom);
        codec.ShowRegisterWord(Register::ReadyCommand, rs.ReadyCommand);
    }

    registers::SettingCommands settingCommands{ctx};
    registers::RegisterCommands registerCommands{ctx};
};

TEST_F(CommandsTest, ConnectPassesLeadingPortAndConfiguredPassword) {
    setting.setText(id(SettingId::PanelAddress), "127.0.0.1");
    setting.setText(id(SettingId::Port), "70a0");
    link.connectResult = 2;
    settingCommands.Connect();

    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0], (LinkCall{"connect", {70, 0}, {"127.0.0.1", "ostrel", "test-link-secret"}}));
    EXPECT_EQ(state.unitId, 2);
    EXPECT_EQ(log.lines, (Strings{"Connect Unit ID : 2"}));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::PanelAddress)));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Port)));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Connect)));
    EXPECT_TRUE(setting.isEnabled(id(SettingId::Disconnect)));
    EXPECT_TRUE(setting.isEnabled(id(SettingId::Reset)));
    EXPECT_TRUE(setting.isEnabled(id(SettingId::Initial)));
}

TEST_F(CommandsTest, FailedConnectRestoresTheConnectionControlsAndKeepsInitial) {
    setting.setText(id(SettingId::PanelAddress), "127.0.0.1");
    setting.setText(id(SettingId::Port), "abc");
    setting.setEnabled(id(SettingId::Connect), false);
    setting.setEnabled(id(SettingId::Initial), false);
    link.connectResult = -1;
    settingCommands.Connect();

    EXPECT_EQ(link.calls.at(0).ints, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(state.unitId, -1);
    EXPECT_EQ(log.lines, (Strings{"Connect Fail"}));
    for (int id : {id(SettingId::PanelAddress), id(SettingId::Port), id(SettingId::Connect), id(SettingId::Disconnect),
                   id(SettingId::Reset)}) {
        EXPECT_TRUE(setting.isEnabled(id)) << id;
    }
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Initial)));
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("test-link-secret"), std::string::npos);
}

TEST_F(CommandsTest, DisconnectWithAndWithoutPanel) {
    setting.setSelectedIndex(id(SettingId::OperationMode), 2);
    setting.setEnabled(id(SettingId::Connect), false);
    settingCommands.Disconnect();
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(setting.selectedIndex(id(SettingId::OperationMode)), 2);
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Connect)));
    for (int id : {id(SettingId::Disconnect), id(SettingId::Reset), id(SettingId::Initial)})
        EXPECT_FALSE(setting.isEnabled(id)) << id;

    state.unitId = 5;
    settingCommands.Disconnect();
    EXPECT_EQ(link.calls, (std::vector<LinkCall>{{"disconnect", {5}, {}}}));
    EXPECT_EQ(setting.selectedIndex(id(SettingId::OperationMode)), 0);
    EXPECT_TRUE(setting.isEnabled(id(SettingId::Connect)));
    EXPECT_EQ(state.unitId, 5);  // reset only by the link's disconnect event
}

TEST_F(CommandsTest, ResetOnlyWithPanel) {
    settingCommands.Reset();
    EXPECT_TRUE(link.calls.empty());
    EXPECT_TRUE(log.lines.empty());
    state.unitId = 1;
    settingCommands.Reset();
    EXPECT_EQ(link.names(), (Strings{"resetVision"}));
    EXPECT_EQ(log.lines, (Strings{"Unit Reset"}));
}

TEST_F(CommandsTest, InitialSendsWordsWithBitSixThenTheReadyCommand) {
    showDefaults();
    settingCommands.Initial();
    EXPECT_TRUE(link.calls.empty());
    EXPECT_TRUE(setting.isEnabled(id(SettingId::Initial)));
    EXPECT_TRUE(messages.sleeps().empty());

    state.unitId = 3;
    acquisition.setChecked(optionBoxId(0), true);
    acquisition.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    acquisition.setSelectedIndex(id(AcquisitionId::Hsm), 1);
    settingCommands.Initial();

    const RegisterSet& rs = kRegisterSetDefaults;
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[0], (LinkCall{"setConfig",
                                       {3, rs.GateMode, rs.GateTimingValue, rs.GateTiming, rs.ReadyTiming, rs.ELTiming,
                                        rs.ChargeTiming, rs.IRCustom, 0x41},
                                       {}}));
    EXPECT_EQ(link.calls[1], (LinkCall{"setReadyCommand", {3, 1, 0, 1, 0, 1, 1}, {}}));
    EXPECT_EQ(state.captureMode, CaptureMode::Initialisation);
    EXPECT_TRUE(acquisition.isChecked(optionBoxId(6)));
    EXPECT_FALSE(setting.isEnabled(id(SettingId::Initial)));
    EXPECT_EQ(log.lines, (Strings{"Detector Init Start", "Initialize Memory Scanning..."}));
    EXPECT_EQ(messages.sleeps(), (std::vector<int>{500}));
}

TEST_F(CommandsTest, SetNetworkRunsTheDialogAndSendsItsValues) {
    state.unitId = 2;
    settingCommands.SetNetwork();  // no dialog available: nothing happens
    EXPECT_TRUE(link.calls.empty());

    setting.setText(id(SettingId::PanelAddress), "127.0.0.1");
    setting.setText(id(SettingId::Port), "7000");
    std::vector<std::string> presets;
    std::optional<registers::NetworkSettings> answer;
    settingCommands.setNetworkDialog([&](const std::string& address, const std::string& port) {
        presets = {address, port};
        return answer;
    });
    settingCommands.SetNetwork();
    EXPECT_EQ(presets, (Strings{"127.0.0.1", "7000"}));
    EXPECT_TRUE(link.calls.empty());
    EXPECT_TRUE(log.lines.empty());

    answer = registers::NetworkSettings{"127.0.0.2", "255.255.255.0", "127.0.0.1", "0.0.0.0", "7100x"};
    settingCommands.SetNetwork();
    EXPECT_EQ(
        link.calls,
        (std::vector<LinkCall>{{"setNetwork", {2, 7100}, {"127.0.0.2", "255.255.255.0", "127.0.0.1", "0.0.0.0"}}}));
    EXPECT_EQ(log.lines, (Strings{"Set Network Information"}));
}

TEST_F(CommandsTest, ReadRegisterRequestsOnlyWithPanel) {
    registerCommands.ReadRegister();
    EXPECT_TRUE(link.calls.empty());
    state.unitId = 0;
    registerCommands.ReadRegister();
    EXPECT_EQ(link.calls, (std::vector<LinkCall>{{"requestConfig", {0}, {}}}));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CommandsTest, WriteRegisterWithoutPanelOnlyLogs) {
    registerCommands.WriteRegister();
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(log.lines, (Strings{"Disconnected Status"}));
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(CommandsTest, WriteRegisterRefusesElPulseNotBelowPeriodAfterTheReset) {
    struct Case {
        const char* width;
        const char* period;
    };
    for (const Case c : {Case{"100", "100"}, Case{"2000", "1500"}}) {
        link.calls.clear();
        log.lines.clear();
        messages.clearRecords();
        showDefaults();
        setting.setText(id(SettingId::ElPulseWidth), c.width);
        setting.setText(id(SettingId::ElPeriod), c.period);
        state.unitId = 1;
        registerCommands.WriteRegister();

        EXPECT_EQ(link.names(), (Strings{"resetVision"})) << c.width;
        EXPECT_EQ(log.lines, (Strings{"Unit Reset"}));
        const auto boxes = messages.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "EL Value Error !");
        EXPECT_EQ(boxes[0].source, platform::CaptionSource::ApplicationTitle);
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Default);
    }
    EXPECT_EQ(setting.text(id(SettingId::ElPulseWidth)), "1023");
    EXPECT_EQ(setting.text(id(SettingId::ElPeriod)), "1023");
}

TEST_F(CommandsTest, WriteRegisterShowsTheDumpThenSendsWithBitSixClear) {
    // Small words show their leading zeros.
    link.define(1, 0x00A0001E, {160, 30});
    link.define(5, 0x0000073C, {4, 7, 60});
    showDefaults();
    registers::RegisterCodec codec(setting, acquisition, link);
    codec.ShowRegisterWord(Register::ChargeTiming, 0x0000073C);
    setting.setText(id(SettingId::ElPulseWidth), "99");
    setting.setText(id(SettingId::ElPeriod), "100");
    link.define(4, 0x800A0063, {0, 99, 100});
    acquisition.setChecked(optionBoxId(6), true);
    acquisition.setChecked(optionBoxId(7), true);
    state.unitId = 6;
    registerCommands.WriteRegister();

    const auto boxes = messages.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Write Register\n======================================================\n"
              "GATEMODE : 0x50000067\nGateTimeVal : 0x00A0001E\nGateTime : 0x09C40001\nReadyTime : 0x0FA000C8\n"
              "ELTime : 0x800A0063\nChargeTime : 0x0000073C\nIRCustom : 0x03E80000");
    EXPECT_EQ(boxes[0].source, platform::CaptionSource::ExecutableName);
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(log.lines, (Strings{"Unit Reset", "Write Register"}));
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[0].name, "resetVision");
    EXPECT_EQ(link.calls[1],
              (LinkCall{"setConfig",
                        {6, 0x50000067, 0x00A0001E, 0x09C40001, 0x0FA000C8, 0x800A0063, 0x0000073C, 0x03E80000, 0x80},
                        {}}));
    EXPECT_FALSE(acquisition.isChecked(optionBoxId(6)));
}

TEST_F(CommandsTest, DefaultShowsTheRegisterSetOnlyWithPanel) {
    setting.setText(id(SettingId::Expper), "777");
    acquisition.setChecked(optionBoxId(3), true);
    registerCommands.Default();
    EXPECT_EQ(setting.text(id(SettingId::Expper)), "777");
    EXPECT_TRUE(log.lines.empty());

    state.unitId = 0;
    acquisition.setSelectedIndex(id(AcquisitionId::LedRsv1), 0);
    registerCommands.Default();
    EXPECT_EQ(setting.text(id(SettingId::Expper)), "2500");
    EXPECT_EQ(setting.text(id(SettingId::ElPeriod)), "1000");
    EXPECT_EQ(setting.text(id(SettingId::DetectorReadyTime)), "1000");
    EXPECT_EQ(setting.selectedIndex(id(SettingId::Ag)), 3);
    EXPECT_EQ(acquisition.selectedIndex(id(AcquisitionId::LedRsv1)), 1);
    EXPECT_TRUE(acquisition.isChecked(optionBoxId(3)));  // Option boxes are left alone
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(log.lines, (Strings{"Default Register"}));
}

}  // namespace
}  // namespace ostrel::test
