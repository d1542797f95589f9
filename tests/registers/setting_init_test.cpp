#include <gtest/gtest.h>

#include "file_io.h"
#include "register_fixture.h"
#include "setting_commands.h"

namespace ostrel::test {
namespace {

namespace s = registers::setting;

TEST(PanelFileLogicalPath, SourceFolderOrExecutableFolder) {
    EXPECT_EQ(registers::panelFileLogicalPath(std::string("D:\\Cal"), "/opt/ostrel/bin/ostrel-master"),
              "D:\\Cal\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::string(""), "/opt/ostrel/bin/ostrel-master"), "\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::nullopt, "/opt/ostrel/bin/ostrel-master"),
              "/opt/ostrel/bin\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::nullopt, ""), "\\Ostrel.ini");
}

class SettingInitTest : public RegisterFixture {
protected:
    void calibrationSource(const std::string& content) {
        writeText(host("C:\\DR_DATA\\calibrationsource.txt"), content);
    }
    registers::SettingCommands commands{ctx};
};

TEST_F(SettingInitTest, NoPanelFileShowsDefaultsAndTheRegisterSet) {
    commands.initialise();
    EXPECT_EQ(commands.panelFilePath(), host((platform::executablePath().parent_path().string() + "\\Ostrel.ini")));
    EXPECT_EQ(setting.text(s::PanelAddress), "192.168.3.121");
    EXPECT_EQ(setting.text(s::PanelPort), "7000");
    EXPECT_EQ(setting.text(s::DetectorReadyTime), "1000");  // the RegisterSet's, not 1500
    EXPECT_EQ(setting.text(s::HiddenValue), "0");
    EXPECT_EQ(setting.selectedIndex(s::OperationMode), 2);  // decoded 0, shown as "Manual Mode"
    EXPECT_EQ(setting.text(s::EXPPER), "2500");
    EXPECT_EQ(setting.text(s::CPVCAP), "160");
    EXPECT_EQ(setting.text(s::ELtoRDY), "200");
    EXPECT_EQ(setting.text(s::ELPeriod), "1000");
    EXPECT_EQ(setting.text(s::SH0), "60");
    EXPECT_EQ(setting.selectedIndex(s::AG), 3);
    EXPECT_TRUE(link.calls.empty());  // initialisation never connects
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SettingInitTest, CalibrationSourceSelectsThePanelFile) {
    calibrationSource("D:\\Cal\r\nignored\n");
    writeText(host("D:\\Cal\\Ostrel.ini"),
              "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7001\nDETECTOR_READYTIME=42\n");
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_PORT=9999\n");
    EXPECT_EQ(commands.panelFilePath(), host("D:\\Cal\\Ostrel.ini"));
    commands.initialise();
    EXPECT_EQ(setting.text(s::PanelAddress), "127.0.0.1");
    EXPECT_EQ(setting.text(s::PanelPort), "7001");
    EXPECT_EQ(setting.text(s::DetectorReadyTime), "1000");
}

TEST_F(SettingInitTest, EmptyCalibrationSourceSelectsTheDriveRoot) {
    calibrationSource("");
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7002\n");
    EXPECT_EQ(commands.panelFilePath(), root.path() / "C" / "Ostrel.ini");
    commands.initialise();
    EXPECT_EQ(setting.text(s::PanelAddress), "127.0.0.1");
    EXPECT_EQ(setting.text(s::PanelPort), "7002");
}

TEST_F(SettingInitTest, GarbagePanelFileGivesDefaults) {
    calibrationSource(std::string(300000, 'Q'));  // a huge first line names no usable folder
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\n");
    commands.initialise();
    EXPECT_EQ(setting.text(s::PanelAddress), "192.168.3.121");

    calibrationSource("C:\\Panel");
    writeText(host("C:\\Panel\\Ostrel.ini"), "[Other]\nDR_PANEL_PORT=1\n[Ostrel_Config]\nDR_PANEL_IP=" +
                                                 std::string(5000, '9') + "\nDETECTOR_READYTIME=abc\n\x01\x02\n");
    commands.initialise();
    EXPECT_EQ(setting.text(s::PanelAddress).size(), 255u);
    EXPECT_EQ(setting.text(s::PanelPort), "7000");
}

TEST_F(SettingInitTest, OperationModeIsManualAfterInitAndAutoAfterDisconnect) {
    link.define(0, kRegisterSetDefaults.GateMode, {0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 3});
    calibrationSource("C:\\Panel");
    writeText(host("C:\\Panel\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7000\n");
    commands.initialise();
    EXPECT_EQ(setting.selectedIndex(s::OperationMode), 2);

    link.connectResult = 0;
    commands.Connect();
    ASSERT_EQ(link.calls.at(0).texts.at(0), "127.0.0.1");
    commands.Disconnect();
    EXPECT_EQ(setting.selectedIndex(s::OperationMode), 0);
}

}  // namespace
}  // namespace ostrel::test
