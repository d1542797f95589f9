/*
 * Checks how the register words travel between an ini profile, the page fields and the log.
 * writeProfile and readProfile are tried on plain files first; then loadValue and saveValue run on
 * in-memory pages, with the save path answered by the recording message service. A load goes from
 * file to words to fields and a save goes the other way, so codec_ can collect the words after a
 * load and a second readProfile can check a save. Dialog answers must be queued before saveValue,
 * and the log cleared before a step whose rows are compared as a whole.
 */
#include <gtest/gtest.h>

#include <optional>

#include "file_io.h"
#include "register_codec.h"
#include "register_fixture.h"
#include "register_profiles.h"

namespace ostrel::test {
namespace {

using registers::Register;
using Strings = std::vector<std::string>;

// Adds the profile commands and a codec to the console context of the base fixture. Both work on
// the same model and link, so what one puts into the fields the other can read.
class ProfilesTest : public RegisterFixture {
protected:
    std::filesystem::path startupProfile() const { return host(std::string(registers::kStartupProfile)); }
    // Packs the eight option boxes into one number, box 0 as bit 0, so that a test can compare
    // them with the Option word: boxes 0 and 2 checked give 1 + 4 = 5.
    std::uint32_t checkedBits() const {
        std::uint32_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bits |= acquisition_.isChecked(optionBoxId(bit)) ? (1u << bit) : 0u;
        }
        return bits;
    }
    registers::RegisterProfiles profiles_{ctx};
    registers::RegisterCodec codec_{state.model, link};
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
    // 0x800A03E8 is 2148140008 unsigned; the file holds it as a signed 32-bit number, 2148140008 -
    // 4294967296 = -2146827288.
    EXPECT_NE(text.find("ELTiming=-2146827288"), std::string::npos);
    // The key in the file is GeteTiming although the member is GateTiming. 0x09C40001 is 2500 *
    // 65536 + 1 = 163840001; its top bit is clear, so it stays positive.
    EXPECT_NE(text.find("GeteTiming=163840001"), std::string::npos);
    EXPECT_NE(text.find("Option=18"), std::string::npos);
    // find returns npos, the largest size, for absent text, so a missing GateMode or IRCustom
    // fails here as well as a wrong order.
    EXPECT_LT(text.find("GateMode="), text.find("GateTimingValue="));
    EXPECT_LT(text.find("IRCustom="), text.find("Option="));
    EXPECT_EQ(registers::readProfile(file), words);
}

TEST_F(ProfilesTest, KeysAreReadOnlyUnderTheirExactNames) {
    const std::filesystem::path file = drives.root() / "p.ini";
    // Digits are taken up to the first other character (12abc gives 12), blanks around key and
    // value are ignored, and an empty or non-numeric value reads as 0 in this overload.
    writeText(file, "[Ostrel_Config]\nGateTiming=123\nELTiming=12abc\n  ChargeTiming = 7\nIRCustom=\nOption=x\n");
    const RegisterWords w = registers::readProfile(file);
    EXPECT_EQ(w.GateTiming, 0u);  // the word is stored as "GeteTiming"
    EXPECT_EQ(w.ELTiming, 12u);
    EXPECT_EQ(w.ChargeTiming, 7u);
    EXPECT_EQ(w.IRCustom, 0u);
    EXPECT_EQ(w.Option, 0u);

    writeText(file, "[Ostrel_Config]\nGeteTiming=123\n");
    EXPECT_EQ(registers::readProfile(file).GateTiming, 123u);
    // A file that does not exist reads as a default set of words, not as an error.
    EXPECT_EQ(registers::readProfile(drives.root() / "missing.ini"), RegisterWords{});
}

// The words the fields send after a load, as the commands collect them.
TEST_F(ProfilesTest, KeysWithoutAValueKeepTheFactoryWordsAndAreNamedInOneRow) {
    const RegisterWords factory = registers::factoryWords(kFactoryRegisterWords);
    const std::string allKeys =
        "[Ostrel_Config]\nGateMode=1\nGateTimingValue=2\nGeteTiming=3\nReadyTiming=4\nELTiming=-2146827288\n"
        "ChargeTiming=6\nIRCustom=7\nOption=18\n";
    // Given by position, in the order of the keys above; the fifth is the unsigned form of
    // -2146827288.
    const RegisterWords allWords{1, 2, 3, 4, 0x800A03E8u, 6, 7, 18};
    const Strings allNames{"GateMode", "GateTimingValue", "GeteTiming", "ReadyTiming",
                           "ELTiming", "ChargeTiming",    "IRCustom",   "Option"};
    // Expected words when three keys give no value: GeteTiming is absent, IRCustom holds blanks
    // and Option holds a letter. The factory Option word is 0, so 0 is the fallback there too.
    RegisterWords someFactory = allWords;
    someFactory.GateTiming = factory.GateTiming;
    someFactory.IRCustom = factory.IRCustom;
    someFactory.Option = 0;
    struct Case {
        const char* why;
        std::optional<std::string> text;  // nullopt: no profile file at all
        RegisterWords words;
        Strings keys;
    };
    // The panel file row has the right section but none of the register keys. In the garbage row
    // the section header follows stray bytes and has no closing bracket. Both must still give the
    // full factory set, with all eight keys named.
    const Case cases[] = {
        {"every key", allKeys, allWords, {}},
        {"missing, empty and no number",
         "[Ostrel_Config]\nGateMode=1\nGateTimingValue=2\nReadyTiming=4\nELTiming=-2146827288\nChargeTiming=6\n"
         "IRCustom=  \nOption=x\n",
         someFactory,
         {"GeteTiming", "IRCustom", "Option"}},
        {"keys under another section", "[Other]\nGateMode=1\n", factory, allNames},
        {"the panel file of the guide", "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=7000\n", factory,
         allNames},
        {"garbage", std::string(200000, 'x') + "\n\x01\xff[Ostrel_Config\n=5\nOption==9\n", factory, allNames},
        {"no file", std::nullopt, factory, allNames},
    };
    for (const Case& c : cases) {
        // Removed first so that no case sees the file of the one before; the last case relies on
        // finding none. remove just returns false when there is nothing to delete.
        std::filesystem::remove(startupProfile());
        if (c.text) {
            writeText(startupProfile(), *c.text);
        }
        // The same file is read twice: directly, to check words and key names, and then through
        // loadValue, to check the row that reports those keys.
        const registers::ProfileWords read = registers::readProfile(startupProfile(), factory);
        EXPECT_EQ(read.words, c.words) << c.why;
        EXPECT_EQ(read.keysWithoutValue, c.keys) << c.why;

        log.clear();
        profiles_.loadValue();
        // The whole list is compared, so a load must write exactly one row, either the completion
        // or the keys without a value. The row gives the path in drive form, though
        // startupProfile() is a host path.
        EXPECT_EQ(log.lines(), (Strings{c.keys.empty() ? "Load Value Completed."
                                                       : registers::keysWithoutValueText(
                                                             c.keys, "C:\\DR_DATA\\Calibration_data\\ostrel.ini")}))
            << c.why;
    }
    EXPECT_EQ(registers::keysWithoutValueText({"GeteTiming", "Option"}, "C:\\p.ini"),
              "Load Value: no value for GeteTiming, Option in C:\\p.ini; factory values kept.");
}

TEST_F(ProfilesTest, OnlyOptionGivesItsBoxesAndTheFactoryWords) {
    // Box 7 is checked beforehand to show that a load also clears boxes: 5 is binary 101, so just
    // boxes 0 and 2 may be checked afterwards.
    acquisition_.setChecked(optionBoxId(7), true);
    writeText(startupProfile(), "[Ostrel_Config]\r\nOption=5\r\n");
    profiles_.loadValue();
    EXPECT_EQ(checkedBits(), 0x05u);
    EXPECT_EQ(setting_.text(id(SettingId::Expper)), "2500");
    EXPECT_EQ(setting_.text(id(SettingId::DetectorReadyTime)), "1000");
    // Collecting turns the fields back into words. Option is checked alone and then zeroed,
    // because the factory set has Option 0; the other seven words must equal the factory ones.
    RegisterWords sent = codec_.CollectRegisterWords(0);
    EXPECT_EQ(sent.Option, 0x05u);
    sent.Option = 0;
    EXPECT_EQ(sent, registers::factoryWords(kFactoryRegisterWords));
    // Seven keys are missing, yet they share one row.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ProfilesTest, OptionAllSetLoadsThenSavesWithoutBitSix) {
    writeText(startupProfile(), "[Ostrel_Config]\nOption=255\n");
    profiles_.loadValue();
    EXPECT_EQ(checkedBits(), 0xFFu);

    const std::filesystem::path target = drives.root() / "saved.ini";
    messages.queueSaveFileAnswer(target.string());
    profiles_.saveValue();
    // Saving drops bit 6: 255 - 64 = 191. The box itself is unchecked too, so page and file agree
    // afterwards.
    EXPECT_EQ(registers::readProfile(target).Option, 191u);
    EXPECT_FALSE(acquisition_.isChecked(optionBoxId(6)));
    EXPECT_EQ(log.lines().back(), "Save Value Completed");

    // A stored 0 is a real value, unlike an absent key, and must clear the boxes still checked
    // from the first load.
    writeText(startupProfile(), "[Ostrel_Config]\nOption=0\n");
    profiles_.loadValue();
    EXPECT_EQ(checkedBits(), 0u);
}

TEST_F(ProfilesTest, SaveProposesATimeStampedNameOnDriveCAndCancelWritesNothing) {
    // An answer of nullopt is a cancelled dialog.
    messages.queueSaveFileAnswer(std::nullopt);
    profiles_.saveValue();
    const auto requests = messages.saveFileRequests();
    // ASSERT, because requests[0] is read below and would be out of range on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    // The console's current folder is the root of drive C; the dialog takes host paths.
    EXPECT_EQ(requests[0].proposedPath, (drives.driveC() / "20110201_140509.ini").string());
    EXPECT_EQ(requests[0].defaultSuffix, "ini");
    EXPECT_EQ(requests[0].filterLabel, "Save Files(*.ini)");
    EXPECT_EQ(requests[0].filterPattern, "*.ini");
    EXPECT_TRUE(requests[0].confirmOverwrite);
    // A cancelled save must leave no trace: no log row, no recorded link call and no file on drive
    // C.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(link.calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(drives.root() / "C"));
}

// The path the operator chose, in the drive form when it is on a drive.
TEST_F(ProfilesTest, SaveLogsThePathWrittenOrTheFailure) {
    std::filesystem::create_directories(drives.driveC() / "Profiles");
    // A folder named D beside C acts as drive D, so a file in it is logged with the D: prefix.
    std::filesystem::create_directories(drives.root() / "D");
    writeText(drives.driveC() / "notes.txt", "not a folder");  // unwritable below it, also for root
    // Directly in the root and under no drive folder, so the log must show the host path
    // unchanged.
    const std::string outside = (drives.root() / "p.ini").string();
    struct Case {
        std::string chosen;
        Strings rows;
        Strings boxes;
    };
    // The failing rows show that saving does not create missing folders, and that a failure puts
    // the same text into the log and a message box, without a completion row.
    const Case cases[] = {
        {(drives.driveC() / "Profiles" / "p.ini").string(),
         {"Register profile written: C:\\Profiles\\p.ini", "Save Value Completed"},
         {}},
        {(drives.root() / "D" / "q.ini").string(), {"Register profile written: D:\\q.ini", "Save Value Completed"}, {}},
        {outside, {"Register profile written: " + outside, "Save Value Completed"}, {}},
        {(drives.driveC() / "no-such-folder" / "p.ini").string(),
         {"Save Value failed: C:\\no-such-folder\\p.ini"},
         {"Save Value failed: C:\\no-such-folder\\p.ini"}},
        {(drives.driveC() / "notes.txt" / "p.ini").string(),
         {"Save Value failed: C:\\notes.txt\\p.ini"},
         {"Save Value failed: C:\\notes.txt\\p.ini"}},
    };
    for (const Case& c : cases) {
        // Rows and boxes are compared as whole lists, so the records of the case before must be
        // gone.
        log.clear();
        messages.clearRecords();
        messages.queueSaveFileAnswer(c.chosen);
        profiles_.saveValue();
        EXPECT_EQ(log.lines(), c.rows) << c.chosen;
        EXPECT_EQ(messages.boxTexts(), c.boxes) << c.chosen;
    }
    // The last case used this file as if it were a folder; its content must survive the failed
    // save.
    EXPECT_EQ(readText(drives.driveC() / "notes.txt"), "not a folder");
}

TEST_F(ProfilesTest, SavedProfileLoadsBackToTheSameFields) {
    // Each record is tied to a word, so encoding the unchanged fields on save finds the same word
    // again, 0x22 for this one. The negative SH1 has to come back as well.
    link.define(0x22, GateTimingFields{.EXPPER = 1200, .SH1 = -40, .CPVtoCPV = 17});
    link.define(0x800A03E8, ELTimingFields{.ELControl = 1, .ELPulseWidth = 50, .ELPeriod = 700});
    link.define(0x55, ChargeTimingFields{.GSCANI = 9, .GLOOP = 8, .SH0 = 7});
    // Option 0x12 checks boxes 1 and 4 and leaves bit 6 clear, since a set bit 6 would not come
    // back from a save.
    for (auto [r, w] :
         {std::pair{Register::GateMode, kFactoryRegisterWords.GateMode},
          std::pair{Register::GateTimingValue, kFactoryRegisterWords.GateTimingValue},
          std::pair{Register::GateTiming, 0x22u}, std::pair{Register::ReadyTiming, kFactoryRegisterWords.ReadyTiming},
          std::pair{Register::ELTiming, 0x800A03E8u}, std::pair{Register::ChargeTiming, 0x55u},
          std::pair{Register::IRCustom, kFactoryRegisterWords.IRCustom}, std::pair{Register::Option, 0x12u}}) {
        codec_.ShowRegisterWord(r, w);
    }
    // Copies, not references: the pages are overwritten below and then compared with these.
    const MemoryControls settingBefore = setting_;
    const MemoryControls acquisitionBefore = acquisition_;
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
    // The save does not create folders, so the folder of the startup profile must exist first.
    std::filesystem::create_directories(startupProfile().parent_path());
    profiles_.saveValue();
    EXPECT_NE(readText(startupProfile()).find("ELTiming=-2146827288"), std::string::npos);

    // Change everything, then load the saved profile back.
    codec_.ShowRegisterWord(Register::GateTiming, 0x01);
    // Words without a record decode to their low 8 bits in each field. In the same way, 0x01 above
    // puts 1 into the gate timing fields in place of 1200, -40 and 17.
    codec_.ShowRegisterWord(Register::ELTiming, 0x02);
    codec_.ShowRegisterWord(Register::ChargeTiming, 0x03);
    codec_.ShowRegisterWord(Register::GateMode, 0x01);
    // 0xFF checks all eight boxes, so the load has to clear those outside 0x12.
    codec_.ShowOption(0xFF);
    profiles_.loadValue();

    for (int id : ids) {
        // Edits carry their value as text and lists as an index, so both are compared for all ids.
        EXPECT_EQ(setting_.text(id), settingBefore.text(id)) << id;
        EXPECT_EQ(setting_.selectedIndex(id), settingBefore.selectedIndex(id)) << id;
    }
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(acquisition_.isChecked(optionBoxId(bit)), acquisitionBefore.isChecked(optionBoxId(bit))) << bit;
    }
    // The plain completion row at the end also shows that the saved file had a value for every
    // key; otherwise the load would have named the gaps.
    EXPECT_EQ(log.lines(), (Strings{"Register profile written: C:\\DR_DATA\\Calibration_data\\ostrel.ini",
                                    "Save Value Completed", "Load Value Completed."}));
}

}  // namespace
}  // namespace ostrel::test
