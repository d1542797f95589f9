/*
 * Checks which panel file the Setting page reads and what the page shows afterwards. The first
 * line of calibrationsource.txt names the folder; without that file, the folder of the executable
 * is used. Tests write these files first, then call initialisePage and read the fields back.
 * Address and port come from the panel file or from defaults, while the register fields come from
 * the factory words. Initialisation makes no connection; that is left to connect.
 */
#include <gtest/gtest.h>

#include "file_io.h"
#include "register_fixture.h"
#include "setting_commands.h"

namespace ostrel::test {
namespace {

TEST(PanelFileLogicalPath, SourceFolderOrExecutableFolder) {
    // The name is joined with a backslash whatever the folder looks like. An empty source is still
    // a chosen source and gives the root, whereas nullopt falls back to the folder of the
    // executable, here /opt/ostrel/bin.
    EXPECT_EQ(registers::panelFileLogicalPath(std::string("D:\\Cal"), "/opt/ostrel/bin/ostrel-master"),
              "D:\\Cal\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::string(""), "/opt/ostrel/bin/ostrel-master"), "\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::nullopt, "/opt/ostrel/bin/ostrel-master"),
              "/opt/ostrel/bin\\Ostrel.ini");
    EXPECT_EQ(registers::panelFileLogicalPath(std::nullopt, ""), "\\Ostrel.ini");
}

class SettingInitTest : public RegisterFixture {
protected:
    // Call this before panelFilePath or initialisePage. A later initialisation looks the file up
    // again, so a test can switch folders midway.
    void calibrationSource(const std::string& content) {
        writeText(host("C:\\DR_DATA\\calibrationsource.txt"), content);
    }
    registers::SettingCommands commands_{ctx};
};

TEST_F(SettingInitTest, NoPanelFileShowsDefaultsAndTheRegisterSet) {
    commands_.initialisePage();
    // Folder and file name are joined in logical form first and mapped to a host path afterwards.
    EXPECT_EQ(commands_.panelFilePath(), host((platform::executablePath().parent_path().string() + "\\Ostrel.ini")));
    EXPECT_EQ(setting_.text(id(SettingId::PanelAddress)), "192.168.3.121");
    EXPECT_EQ(setting_.text(id(SettingId::Port)), "7000");
    EXPECT_EQ(setting_.text(id(SettingId::DetectorReadyTime)), "1000");  // the factory words', not 1500
    EXPECT_EQ(setting_.text(id(SettingId::HiddenValue)), "0");
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::OperationMode)), 2);  // decoded 0, shown as "Manual Mode"
    EXPECT_EQ(setting_.text(id(SettingId::Expper)), "2500");
    EXPECT_EQ(setting_.text(id(SettingId::CpvCap)), "160");
    EXPECT_EQ(setting_.text(id(SettingId::ElToRdy)), "200");
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "1000");
    EXPECT_EQ(setting_.text(id(SettingId::Sh0)), "60");
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::Ag)), 3);
    EXPECT_TRUE(link.calls().empty());  // initialisation never connects
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingInitTest, CalibrationSourceSelectsThePanelFile) {
    // Only the first line counts, and its carriage return is not part of the folder name.
    calibrationSource("D:\\Cal\r\nignored\n");
    writeText(host("D:\\Cal\\Ostrel.ini"),
              "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7001\nDETECTOR_READYTIME=42\n");
    // A decoy in the drive root: port 9999 would show up if the source folder were ignored.
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_PORT=9999\n");
    EXPECT_EQ(commands_.panelFilePath(), host("D:\\Cal\\Ostrel.ini"));
    commands_.initialisePage();
    EXPECT_EQ(setting_.text(id(SettingId::PanelAddress)), "127.0.0.1");
    EXPECT_EQ(setting_.text(id(SettingId::Port)), "7001");
    // DETECTOR_READYTIME=42 in the panel file has no effect on this field; the factory words
    // supply 1000.
    EXPECT_EQ(setting_.text(id(SettingId::DetectorReadyTime)), "1000");
}

TEST_F(SettingInitTest, EmptyCalibrationSourceSelectsTheDriveRoot) {
    // The file exists but is empty, which selects the root rather than the folder of the
    // executable. A path without a drive letter lands on drive C.
    calibrationSource("");
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7002\n");
    EXPECT_EQ(commands_.panelFilePath(), drives.root() / "C" / "Ostrel.ini");
    commands_.initialisePage();
    EXPECT_EQ(setting_.text(id(SettingId::PanelAddress)), "127.0.0.1");
    EXPECT_EQ(setting_.text(id(SettingId::Port)), "7002");
}

TEST_F(SettingInitTest, GarbagePanelFileGivesDefaults) {
    calibrationSource(std::string(300000, 'Q'));  // a huge first line names no usable folder
    // Holds a different address, so the default shown below proves that this file was not read as
    // a fallback.
    writeText(host("\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\n");
    commands_.initialisePage();
    EXPECT_EQ(setting_.text(id(SettingId::PanelAddress)), "192.168.3.121");

    calibrationSource("C:\\Panel");
    // The port stands under another section and is not taken, so 7000 remains. The address of 5000
    // digits is cut to 255 characters.
    writeText(host("C:\\Panel\\Ostrel.ini"), "[Other]\nDR_PANEL_PORT=1\n[Ostrel_Config]\nDR_PANEL_IP=" +
                                                 std::string(5000, '9') + "\nDETECTOR_READYTIME=abc\n\x01\x02\n");
    commands_.initialisePage();
    EXPECT_EQ(setting_.text(id(SettingId::PanelAddress)).size(), 255u);
    EXPECT_EQ(setting_.text(id(SettingId::Port)), "7000");
}

TEST_F(SettingInitTest, OperationModeIsManualAfterInitAndAutoAfterDisconnect) {
    // The factory GateMode word is made to decode to OperationMode 1, so index 2 after
    // initialisation cannot come from the decoded record.
    GateModeFields panelGateMode = kDefaultGateMode;
    panelGateMode.OperationMode = 1;
    link.define(kFactoryRegisterWords.GateMode, panelGateMode);
    calibrationSource("C:\\Panel");
    writeText(host("C:\\Panel\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7000\n");
    commands_.initialisePage();
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::OperationMode)), 2);

    link.connectResult = 0;
    commands_.connect();
    // The size is asserted next because connects[0] must exist before its address is read.
    const auto connects = link.callsOf<call::Connect>();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].address, "127.0.0.1");
    commands_.disconnect();
    // After connecting and disconnecting, the list has moved from manual, index 2, to auto, index
    // 0.
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::OperationMode)), 0);
}

}  // namespace
}  // namespace ostrel::test
