#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "field_limits.h"
#include "register_codec.h"
#include "register_fixture.h"

namespace ostrel::test {
namespace {

using registers::RegisterCodec;
namespace s = registers::setting;
namespace a = registers::acquisition;

TEST(ParseLeadingInt, ReadsLeadingDecimalLikeScanf) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"9000", 9000},
        {"  -5", -5},
        {"\t+7", 7},
        {"70a0", 70},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {" 12 34", 12},
        {"0x1F", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(registers::parseLeadingInt(text), expected) << '"' << text << '"';
    }
}

TEST(FormatInt, PlainDecimal) {
    EXPECT_EQ(registers::formatInt(0), "0");
    EXPECT_EQ(registers::formatInt(-40), "-40");
    EXPECT_EQ(registers::formatInt(INT_MIN), "-2147483648");
}

class CodecTest : public RegisterFixture {
protected:
    RegisterCodec codec{setting, acquisition, link};
};

struct ReadCase {
    int edit;
    const char* text;
    std::int32_t expected;
};

// Reads the one register that holds `edit` and returns that field.
std::int32_t readField(RegisterCodec& c, int edit) {
    switch (edit) {
        case s::CPVCAP:
            return c.ReadGateTimingValue().CPVCAP;
        case s::CPVRDY:
            return c.ReadGateTimingValue().CPVRDY;
        case s::EXPPER:
            return c.ReadGateTiming().EXPPER;
        case s::SH1:
            return c.ReadGateTiming().SH1;
        case s::CPVtoCPV:
            return c.ReadGateTiming().CPVtoCPV;
        case s::TransmitStartVLine:
            return c.ReadReadyTiming().TransmitStartVLine;
        case s::ELtoRDY:
            return c.ReadReadyTiming().ELtoRDY;
        case s::ELPulseWidth:
            return c.ReadELTiming().ELPulseWidth;
        case s::ELPeriod:
            return c.ReadELTiming().ELPeriod;
        case s::GSCANI:
            return c.ReadChargeTiming().GSCANI;
        case s::GLOOP:
            return c.ReadChargeTiming().GLOOP;
        case s::SH0:
            return c.ReadChargeTiming().SH0;
        case s::DetectorReadyTime:
            return c.ReadIRCustom().DetectorReadyTime;
    }
    ADD_FAILURE() << "no reader for " << edit;
    return 0;
}

TEST_F(CodecTest, ReadAppliesLimitsAndRewritesTheEdit) {
    const ReadCase cases[] = {
        {s::CPVCAP, "9000", 8192},
        {s::CPVCAP, "-12", -12},
        {s::CPVRDY, "8193", 8192},
        {s::EXPPER, "abc", 0},
        {s::EXPPER, "20000", 16385},
        {s::EXPPER, "-3", -3},
        {s::SH1, "-40", -40},
        {s::SH1, "99999", 99999},
        {s::CPVtoCPV, "0", 1},
        {s::CPVtoCPV, "300", 255},
        {s::CPVtoCPV, "256", 255},
        {s::CPVtoCPV, "abc", 1},
        {s::TransmitStartVLine, "0", 1},
        {s::TransmitStartVLine, "70000", 70000},
        {s::ELtoRDY, "-8", 1},
        {s::ELtoRDY, "1024", 1023},
        {s::ELPulseWidth, "2000", 1023},
        {s::ELPeriod, "-1", -1},
        {s::GSCANI, "-3", 1},
        {s::GSCANI, "2000", 1023},
        {s::GLOOP, "256", 255},
        {s::GLOOP, "0", 1},
        {s::SH0, "256", 255},
        {s::DetectorReadyTime, "0", 1},
        {s::DetectorReadyTime, "20000", 16383},
        {s::DetectorReadyTime, "16384", 16383},
        {s::DetectorReadyTime, "-5", -5},
        {s::DetectorReadyTime, "  12ms", 12},
    };
    for (const ReadCase& c : cases) {
        setting.setText(c.edit, c.text);
        EXPECT_EQ(readField(codec, c.edit), c.expected) << c.edit << " \"" << c.text << '"';
        EXPECT_EQ(setting.text(c.edit), std::to_string(c.expected)) << c.edit << " \"" << c.text << '"';
    }
}

TEST_F(CodecTest, ShowAloneUsesShowLimitsAndChangesTheCallersRecord) {
    GateTimingFields gt{20000, -40, 300};
    codec.ShowGateTiming(gt);
    EXPECT_EQ(gt.EXPPER, 16385);
    EXPECT_EQ(gt.CPVtoCPV, 256);  // the show limit is 256, one above the read limit
    EXPECT_EQ(setting.text(s::EXPPER), "16385");
    EXPECT_EQ(setting.text(s::SH1), "-40");
    EXPECT_EQ(setting.text(s::CPVtoCPV), "256");

    IRCustomFields ir{1, 16385};
    codec.ShowIRCustom(ir);
    EXPECT_EQ(ir.DetectorReadyTime, 16383);
    EXPECT_EQ(setting.selectedIndex(s::DetectorReady), 1);

    // A decoded out-of-range value through ShowRegisterWord.
    link.define(2, 0x1234, {10, 5, 300});
    codec.ShowRegisterWord(registers::Register::GateTiming, 0x1234);
    EXPECT_EQ(setting.text(s::CPVtoCPV), "256");
}

TEST_F(CodecTest, ListIndexOutsideItemsReadsBackAsMinusOne) {
    GateModeFields gm{0, 1, 5, 0, 1, 0, 1, 0, 0, 1, 7};
    codec.ShowGateMode(gm);
    const GateModeFields back = codec.ReadGateMode();
    EXPECT_EQ(back.OperationMode, -1);
    EXPECT_EQ(back.AG, 7);
    EXPECT_EQ(back.ShiftDirection, 1);

    // -1 goes into the encoded word unchanged.
    const RegisterWords words = codec.CollectRegisterWords(0);
    EXPECT_EQ(link.decoded(0, words.GateMode)[2], -1);
}

TEST_F(CodecTest, ReadyCommandReaderFixesThreeFields) {
    acquisition.setSelectedIndex(a::LED_RSV1, 0);
    acquisition.setSelectedIndex(a::LED_RSV0, 1);
    acquisition.setSelectedIndex(a::ReadyToStart, 0);
    acquisition.setSelectedIndex(a::CaptureMemoryTest, 1);
    acquisition.setSelectedIndex(a::ACT, 0);
    acquisition.setSelectedIndex(a::HSM, 1);

    const ReadyCommandFields f = codec.ReadReadyCommand();
    EXPECT_EQ(TableLink::fieldsOf(f), (TableLink::Fields{1, 0, 1, 0, 1, 1}));
    // The lists are left as they were.
    EXPECT_EQ(acquisition.selectedIndex(a::LED_RSV1), 0);
    EXPECT_EQ(acquisition.selectedIndex(a::LED_RSV0), 1);
    EXPECT_EQ(acquisition.selectedIndex(a::ReadyToStart), 0);

    codec.ShowReadyCommand({1, 1, 0, 1, 0, 1});
    EXPECT_EQ(acquisition.selectedIndex(a::LED_RSV1), 1);
    EXPECT_EQ(acquisition.selectedIndex(a::LED_RSV0), 1);
    EXPECT_EQ(acquisition.selectedIndex(a::CaptureMemoryTest), 0);
    EXPECT_EQ(acquisition.selectedIndex(a::ACT), 1);
    EXPECT_EQ(acquisition.selectedIndex(a::HSM), 0);
    EXPECT_EQ(acquisition.selectedIndex(a::ReadyToStart), 1);
}

TEST_F(CodecTest, OptionBitsMapToBoxesAndBitSixComesFromTheCommand) {
    auto checkedBits = [&] {
        std::uint32_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) bits |= acquisition.isChecked(a::OptionBox[bit]) ? (1u << bit) : 0u;
        return bits;
    };
    codec.ShowOption(0x1FF);
    EXPECT_EQ(checkedBits(), 0xFFu);
    codec.ShowOption(0x05);
    EXPECT_EQ(checkedBits(), 0x05u);
    EXPECT_TRUE(acquisition.isChecked(id(AcquisitionId::F0)));
    EXPECT_TRUE(acquisition.isChecked(id(AcquisitionId::F2)));

    codec.ShowOption(0);
    EXPECT_EQ(codec.ReadOption(1), 0x40u);
    EXPECT_TRUE(acquisition.isChecked(a::OptionBox[6]));

    codec.ShowOption(0x40);
    EXPECT_EQ(codec.ReadOption(0), 0u);
    EXPECT_FALSE(acquisition.isChecked(a::OptionBox[6]));

    codec.ShowOption(0xBF);
    EXPECT_EQ(codec.ReadOption(1), 0xFFu);
}

TEST_F(CodecTest, CollectEncodesWhatTheControlsShowAfterTheirLimits) {
    codec.ShowRegisterWord(registers::Register::GateMode, kRegisterSetDefaults.GateMode);
    setting.setText(s::CPVCAP, "9000");
    setting.setText(s::CPVRDY, "30");
    setting.setText(s::EXPPER, "500");
    setting.setText(s::SH1, "-40");
    setting.setText(s::CPVtoCPV, "300");
    setting.setText(s::TransmitStartVLine, "0");
    setting.setText(s::ELtoRDY, "200");
    setting.setSelectedIndex(s::ELControl, 1);
    setting.setText(s::ELPulseWidth, "2000");
    setting.setText(s::ELPeriod, "1500");
    setting.setText(s::GSCANI, "-3");
    setting.setText(s::GLOOP, "256");
    setting.setText(s::SH0, "256");
    setting.setSelectedIndex(s::DetectorReady, 0);
    setting.setText(s::DetectorReadyTime, "0");
    acquisition.setChecked(a::OptionBox[1], true);
    acquisition.setChecked(a::OptionBox[4], true);

    const RegisterWords w = codec.CollectRegisterWords(1);
    EXPECT_EQ(w.GateMode, kRegisterSetDefaults.GateMode);
    EXPECT_EQ(link.decoded(1, w.GateTimingValue), (TableLink::Fields{8192, 30}));
    EXPECT_EQ(link.decoded(2, w.GateTiming), (TableLink::Fields{500, -40, 255}));
    EXPECT_EQ(link.decoded(3, w.ReadyTiming), (TableLink::Fields{1, 200}));
    EXPECT_EQ(link.decoded(4, w.ELTiming), (TableLink::Fields{1, 1023, 1023}));
    EXPECT_EQ(link.decoded(5, w.ChargeTiming), (TableLink::Fields{1, 255, 255}));
    EXPECT_EQ(link.decoded(6, w.IRCustom), (TableLink::Fields{0, 1}));
    EXPECT_EQ(w.Option, 0x52u);
    EXPECT_EQ(setting.text(s::CPVCAP), "8192");
    EXPECT_EQ(setting.text(s::ELPulseWidth), "1023");
}

TEST_F(CodecTest, SendersPassWordsAndFieldsInTheirOrder) {
    codec.SendRegisterWords(4, {1, 2, 3, 4, 5, 6, 7, 8});
    codec.SendReadyCommand(4, {1, 0, 1, 0, 1, 1});
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[0], (LinkCall{"setConfig", {4, 1, 2, 3, 4, 5, 6, 7, 8}, {}}));
    EXPECT_EQ(link.calls[1], (LinkCall{"setReadyCommand", {4, 1, 0, 1, 0, 1, 1}, {}}));
}

}  // namespace
}  // namespace ostrel::test
