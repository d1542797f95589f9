#include <gtest/gtest.h>

#include "file_io.h"
#include "register_codec.h"
#include "register_fixture.h"
#include "register_profiles.h"

namespace ostrel::test {
namespace {

using registers::Register;
using Strings = std::vector<std::string>;

class ProfilesTest : public RegisterFixture {
protected:
    std::filesystem::path startupProfile() const { return host(registers::kStartupProfile); }
    std::uint32_t checkedBits() const {
        std::uint32_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) bits |= acquisition.isChecked(optionBoxId(bit)) ? (1u << bit) : 0u;
        return bits;
    }
    registers::RegisterProfiles profiles{ctx};
    registers::RegisterCodec codec{setting, acquisition, link};
};

TEST_F(ProfilesTest, WordsWithTopBitAreWrittenNegativeAndReadBack) {
    const std::filesystem::path file = drives.root() / "p.ini";
    const RegisterWords words{.GateMode = 0x50000067,
                              .GateTimingValue = 0x00A0001E,
                              .GateTiming = 0x09C40001,
                              .ReadyTiming = 0x0FA000C8,
                              .ELTiming = 0x800A03E8,
                              .ChargeTiming = 0x0004073C,
                              .IRCustom = 0x03E80000,
                              .Option = 18};
    ASSERT_TRUE(registers::writeProfile(file, words));
    const std::string text = readText(file);
    EXPECT_NE(text.find("[Ostrel_Config]"), std::string::npos);
    EXPECT_NE(text.find("ELTiming=-2146827288"), std::string::npos);
    EXPECT_NE(text.find("GeteTiming=163840001"), std::string::npos);
    EXPECT_NE(text.find("Option=18"), std::string::npos);
    EXPECT_LT(text.find("GateMode="), text.find("GateTimingValue="));
    EXPECT_LT(text.find("IRCustom="), text.find("Option="));
    EXPECT_EQ(registers::readProfile(file), words);
}

TEST_F(ProfilesTest, KeysAreReadOnlyUnderTheirExactNames) {
    const std::filesystem::path file = drives.root() / "p.ini";
    writeText(file, "[Ostrel_Config]\nGateTiming=123\nELTiming=12abc\n  ChargeTiming = 7\nIRCustom=\nOption=x\n");
    const RegisterWords w = registers::readProfile(file);
    EXPECT_EQ(w.GateTiming, 0u);  // the word is stored as "GeteTiming"
    EXPECT_EQ(w.ELTiming, 12u);
    EXPECT_EQ(w.ChargeTiming, 7u);
    EXPECT_EQ(w.IRCustom, 0u);
    EXPECT_EQ(w.Option, 0u);

    writeText(file, "[Ostrel_Config]\nGeteTiming=123\n");
    EXPECT_EQ(registers::readProfile(file).GateTiming, 123u);
    EXPECT_EQ(registers::readProfile(drives.root() / "missing.ini"), RegisterWords{});
}

TEST_F(ProfilesTest, GarbageProfileLoadsAsZeros) {
    writeText(startupProfile(), std::string(200000, 'x') + "\n\x01\xff[Ostrel_Config\n=5\nOption==9\n");
    profiles.LoadValue();
    EXPECT_EQ(checkedBits(), 0u);
    EXPECT_EQ(log.lines(), (Strings{"Load Value Completed."}));
}

TEST_F(ProfilesTest, OnlyOptionGivesItsBoxesAndZeroWords) {
    acquisition.setChecked(optionBoxId(7), true);
    writeText(startupProfile(), "[Ostrel_Config]\r\nOption=5\r\n");
    profiles.LoadValue();
    EXPECT_EQ(checkedBits(), 0x05u);
    // Word 0 decodes (in this test's table) to zero fields, then meets the show limits.
    EXPECT_EQ(setting.text(id(SettingId::Expper)), "0");
    EXPECT_EQ(setting.text(id(SettingId::CpvToCpv)), "1");
    EXPECT_EQ(setting.text(id(SettingId::Gscani)), "1");
    EXPECT_EQ(setting.text(id(SettingId::DetectorReadyTime)), "1");
    EXPECT_EQ(setting.selectedIndex(id(SettingId::OperationMode)), 0);
    EXPECT_EQ(log.lines(), (Strings{"Load Value Completed."}));
}

TEST_F(ProfilesTest, OptionAllSetLoadsThenSavesWithoutBitSix) {
    writeText(startupProfile(), "[Ostrel_Config]\nOption=255\n");
    profiles.LoadValue();
    EXPECT_EQ(checkedBits(), 0xFFu);

    const std::filesystem::path target = drives.root() / "saved.ini";
    messages.queueSaveFileAnswer(target.string());
    profiles.SaveValue();
    EXPECT_EQ(registers::readProfile(target).Option, 191u);
    EXPECT_FALSE(acquisition.isChecked(optionBoxId(6)));
    EXPECT_EQ(log.lines(), (Strings{"Load Value Completed.", "Save Value Completed"}));

    writeText(startupProfile(), "[Ostrel_Config]\nOption=0\n");
    profiles.LoadValue();
    EXPECT_EQ(checkedBits(), 0u);
}

TEST_F(ProfilesTest, SaveProposesATimeStampedNameAndCancelWritesNothing) {
    messages.queueSaveFileAnswer(std::nullopt);
    profiles.SaveValue();
    const auto requests = messages.saveFileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].proposedPath, (platform::currentDirectory() / "20110201_140509.ini").string());
    EXPECT_EQ(requests[0].defaultSuffix, "ini");
    EXPECT_EQ(requests[0].filterLabel, "Save Files(*.ini)");
    EXPECT_EQ(requests[0].filterPattern, "*.ini");
    EXPECT_TRUE(requests[0].confirmOverwrite);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(link.calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(drives.root() / "C"));
}

TEST_F(ProfilesTest, SaveFailureIsReportedNotLoggedAsSuccess) {
    const std::string target = (drives.root() / "no-such-folder" / "p.ini").string();
    messages.queueSaveFileAnswer(target);
    profiles.SaveValue();
    EXPECT_EQ(messages.boxTexts(), (Strings{"Save Value failed: " + target}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ProfilesTest, SavedProfileLoadsBackToTheSameFields) {
    link.define(0x22, GateTimingFields{.EXPPER = 1200, .SH1 = -40, .CPVtoCPV = 17});
    link.define(0x800A03E8, ELTimingFields{.ELControl = 1, .ELPulseWidth = 50, .ELPeriod = 700});
    link.define(0x55, ChargeTimingFields{.GSCANI = 9, .GLOOP = 8, .SH0 = 7});
    for (auto [r, w] :
         {std::pair{Register::GateMode, kRegisterSetDefaults.GateMode},
          std::pair{Register::GateTimingValue, kRegisterSetDefaults.GateTimingValue},
          std::pair{Register::GateTiming, 0x22u}, std::pair{Register::ReadyTiming, kRegisterSetDefaults.ReadyTiming},
          std::pair{Register::ELTiming, 0x800A03E8u}, std::pair{Register::ChargeTiming, 0x55u},
          std::pair{Register::IRCustom, kRegisterSetDefaults.IRCustom}, std::pair{Register::Option, 0x12u}}) {
        codec.ShowRegisterWord(r, w);
    }
    const MemoryControls settingBefore = setting;
    const MemoryControls acquisitionBefore = acquisition;
    const std::vector<int> ids = {id(SettingId::OperationMode),
                                  id(SettingId::Ag),
                                  id(SettingId::CpvCap),
                                  id(SettingId::CpvRdy),
                                  id(SettingId::Expper),
                                  id(SettingId::Sh1),
                                  id(SettingId::CpvToCpv),
                                  id(SettingId::TransmitStartVLine),
                                  id(SettingId::ElToRdy),
                                  id(SettingId::ElControl),
                                  id(SettingId::ElPulseWidth),
                                  id(SettingId::ElPeriod),
                                  id(SettingId::Gscani),
                                  id(SettingId::Gloop),
                                  id(SettingId::Sh0),
                                  id(SettingId::DetectorReady),
                                  id(SettingId::DetectorReadyTime)};

    messages.queueSaveFileAnswer(startupProfile().string());
    std::filesystem::create_directories(startupProfile().parent_path());
    profiles.SaveValue();
    EXPECT_NE(readText(startupProfile()).find("ELTiming=-2146827288"), std::string::npos);

    // Change everything, then load the saved profile back.
    codec.ShowRegisterWord(Register::GateTiming, 0x01);
    codec.ShowRegisterWord(Register::ELTiming, 0x02);
    codec.ShowRegisterWord(Register::ChargeTiming, 0x03);
    codec.ShowRegisterWord(Register::GateMode, 0x01);
    codec.ShowOption(0xFF);
    profiles.LoadValue();

    for (int id : ids) {
        EXPECT_EQ(setting.text(id), settingBefore.text(id)) << id;
        EXPECT_EQ(setting.selectedIndex(id), settingBefore.selectedIndex(id)) << id;
    }
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(acquisition.isChecked(optionBoxId(bit)), acquisitionBefore.isChecked(optionBoxId(bit))) << bit;
    }
    EXPECT_EQ(log.lines(), (Strings{"Save Value Completed", "Load Value Completed."}));
}

}  // namespace
}  // namespace ostrel::test
