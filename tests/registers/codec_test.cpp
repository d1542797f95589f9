/*
 * Checks the codec that carries register values between the controls of two pages, plain field
 * records and the encoded words the panel link takes. Reading a register parses its controls,
 * applies the limits and writes the result back into them; showing goes the other way and has
 * limits of its own. Text typed by the operator is judged separately, against a range per field
 * that must fit inside the read limits. The tests fill controls or records first, call the codec,
 * then look at the returned value, the controls and the words or calls the link has kept.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "field_limits.h"
#include "register_codec.h"
#include "register_fixture.h"

namespace ostrel::test {
namespace {

using registers::RegisterCodec;

// Leading blanks and one sign are accepted, then digits up to the first other character: "70a0"
// gives 70 and "0x1F" stops at the x with 0. Text without digits directly after the sign gives 0,
// as "- 5" does. Values too large for 32 bits stop at INT_MAX or INT_MIN instead of wrapping.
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
    // INT_MIN has no positive counterpart in 32 bits, so a formatter that simply negates its
    // argument would overflow here.
    EXPECT_EQ(registers::formatInt(INT_MIN), "-2147483648");
}

class CodecTest : public RegisterFixture {
protected:
    // The codec is built from the fixture's model and link, so it works on the same controls that
    // the tests set and inspect directly.
    RegisterCodec codec_{state.model, link};
};

// The expected number is checked twice: as the field the codec returns and, in decimal, as the
// text left in the control.
struct ReadCase {
    int edit;
    const char* text;
    std::int32_t expected;
};

// Reads the one register that holds `edit` and returns that field.
std::int32_t readField(RegisterCodec& c, int edit) {
    // The codec reads by register, not by field, so several ids share one reader and differ in the
    // member they pick. A field added to the tables below needs a case here too.
    switch (edit) {
        case id(SettingId::CpvCap):
            return c.ReadGateTimingValue().CPVCAP;
        case id(SettingId::CpvRdy):
            return c.ReadGateTimingValue().CPVRDY;
        case id(SettingId::Expper):
            return c.ReadGateTiming().EXPPER;
        case id(SettingId::Sh1):
            return c.ReadGateTiming().SH1;
        case id(SettingId::CpvToCpv):
            return c.ReadGateTiming().CPVtoCPV;
        case id(SettingId::TransmitStartVLine):
            return c.ReadReadyTiming().TransmitStartVLine;
        case id(SettingId::ElToRdy):
            return c.ReadReadyTiming().ELtoRDY;
        case id(SettingId::ElPulseWidth):
            return c.ReadELTiming().ELPulseWidth;
        case id(SettingId::ElPeriod):
            return c.ReadELTiming().ELPeriod;
        case id(SettingId::Gscani):
            return c.ReadChargeTiming().GSCANI;
        case id(SettingId::Gloop):
            return c.ReadChargeTiming().GLOOP;
        case id(SettingId::Sh0):
            return c.ReadChargeTiming().SH0;
        case id(SettingId::DetectorReadyTime):
            return c.ReadIRCustom().DetectorReadyTime;
    }
    // This records a failure without ending the test, so the caller goes on with 0 and its own
    // comparison may fail as well.
    ADD_FAILURE() << "no reader for " << edit;
    return 0;
}

TEST_F(CodecTest, ReadAppliesLimitsAndRewritesTheEdit) {
    // The limits differ by field. CPVtoCPV is held between 1 and 255, so "abc" parses to 0 and
    // becomes 1. EXPPER has an upper limit of 16385 but lets -3 through, and SH1 passes both -40
    // and 99999. DetectorReadyTime turns 0 into 1 yet keeps -5, so its low end is a replacement
    // for zero and not a lower bound.
    const ReadCase cases[] = {
        {id(SettingId::CpvCap), "9000", 8192},
        {id(SettingId::CpvCap), "-12", -12},
        {id(SettingId::CpvRdy), "8193", 8192},
        {id(SettingId::Expper), "abc", 0},
        {id(SettingId::Expper), "20000", 16385},
        {id(SettingId::Expper), "-3", -3},
        {id(SettingId::Sh1), "-40", -40},
        {id(SettingId::Sh1), "99999", 99999},
        {id(SettingId::CpvToCpv), "0", 1},
        {id(SettingId::CpvToCpv), "300", 255},
        {id(SettingId::CpvToCpv), "256", 255},
        {id(SettingId::CpvToCpv), "abc", 1},
        {id(SettingId::TransmitStartVLine), "0", 1},
        {id(SettingId::TransmitStartVLine), "70000", 70000},
        {id(SettingId::ElToRdy), "-8", 1},
        {id(SettingId::ElToRdy), "1024", 1023},
        {id(SettingId::ElPulseWidth), "2000", 1023},
        {id(SettingId::ElPeriod), "-1", -1},
        {id(SettingId::Gscani), "-3", 1},
        {id(SettingId::Gscani), "2000", 1023},
        {id(SettingId::Gloop), "256", 255},
        {id(SettingId::Gloop), "0", 1},
        {id(SettingId::Sh0), "256", 255},
        {id(SettingId::DetectorReadyTime), "0", 1},
        {id(SettingId::DetectorReadyTime), "20000", 16383},
        {id(SettingId::DetectorReadyTime), "16384", 16383},
        {id(SettingId::DetectorReadyTime), "-5", -5},
        {id(SettingId::DetectorReadyTime), "  12ms", 12},
    };
    for (const ReadCase& c : cases) {
        // The read overwrites the control, so the text is set afresh for each case and cases on
        // the same field don't affect one another.
        setting_.setText(c.edit, c.text);
        EXPECT_EQ(readField(codec_, c.edit), c.expected) << c.edit << " \"" << c.text << '"';
        // The rewrite also tidies text whose value is within the limits: "  12ms" reads as 12 and
        // the control then shows "12".
        EXPECT_EQ(setting_.text(c.edit), std::to_string(c.expected)) << c.edit << " \"" << c.text << '"';
    }
}

// What the operator may type into each register field: digits only, within the codec's limits and the word's bits.
TEST_F(CodecTest, TypedFieldsTakeOnlyDigitsWithinTheirRange) {
    using State = registers::TypedFieldState;
    struct Case {
        SettingId edit;
        const char* text;
        State state;
    };
    // Invalid means that no further digit could help: a foreign character, a sign, or a number
    // above the maximum, including one too long for 32 bits. Intermediate means that typing may go
    // on: the field is empty, or the value is still below the minimum, such as "0" where the range
    // starts at 1. EXPPER starts at 0, so there "0" is already acceptable. Leading zeros are
    // allowed, so "007" counts as 7.
    const Case cases[] = {
        {SettingId::Expper, "abc", State::Invalid},
        {SettingId::Expper, "25a", State::Invalid},
        {SettingId::Expper, "-3", State::Invalid},
        {SettingId::Expper, "+3", State::Invalid},
        {SettingId::Expper, " 3", State::Invalid},
        {SettingId::Expper, "2.5", State::Invalid},
        {SettingId::Expper, "", State::Intermediate},
        {SettingId::Expper, "0", State::Acceptable},
        {SettingId::Expper, "16385", State::Acceptable},
        {SettingId::Expper, "16386", State::Invalid},
        {SettingId::Expper, "99999999999", State::Invalid},
        {SettingId::CpvCap, "8192", State::Acceptable},
        {SettingId::CpvRdy, "8193", State::Invalid},
        {SettingId::Sh1, "127", State::Acceptable},
        {SettingId::Sh1, "128", State::Invalid},
        {SettingId::CpvToCpv, "0", State::Intermediate},
        {SettingId::CpvToCpv, "1", State::Acceptable},
        {SettingId::CpvToCpv, "255", State::Acceptable},
        {SettingId::CpvToCpv, "256", State::Invalid},
        {SettingId::TransmitStartVLine, "65535", State::Acceptable},
        {SettingId::TransmitStartVLine, "65536", State::Invalid},
        {SettingId::ElToRdy, "1023", State::Acceptable},
        {SettingId::ElToRdy, "1024", State::Invalid},
        {SettingId::ElPulseWidth, "0", State::Acceptable},
        {SettingId::ElPeriod, "1024", State::Invalid},
        {SettingId::Gscani, "0", State::Intermediate},
        {SettingId::Gscani, "007", State::Acceptable},
        {SettingId::Gloop, "256", State::Invalid},
        {SettingId::Sh0, "255", State::Acceptable},
        {SettingId::DetectorReadyTime, "0", State::Intermediate},
        {SettingId::DetectorReadyTime, "16383", State::Acceptable},
        {SettingId::DetectorReadyTime, "16384", State::Invalid},
    };
    for (const Case& c : cases) {
        const auto range = registers::typedFieldRange(id(c.edit));
        // The range is dereferenced on the next line, so a field without one has to end the test
        // here.
        ASSERT_TRUE(range.has_value()) << id(c.edit);
        EXPECT_EQ(registers::checkTypedField(c.text, *range), c.state) << id(c.edit) << " \"" << c.text << '"';
    }
    // These controls have no typed range, and the lookup must say so with an empty result instead
    // of a default range.
    for (SettingId other : {SettingId::Port, SettingId::PanelAddress, SettingId::HiddenValue, SettingId::Ag}) {
        EXPECT_FALSE(registers::typedFieldRange(id(other)).has_value()) << id(other);
    }
}

// Both ends of every typed range pass the codec's read unchanged: nothing the operator can type is altered on the way.
TEST_F(CodecTest, TypedRangesLieInsideTheReadLimits) {
    // The list has the same fields as the cases of readField. A new typed field has to be added in
    // both places, or its range goes unchecked against the read limits.
    const SettingId fields[] = {SettingId::CpvCap,
                                SettingId::CpvRdy,
                                SettingId::Expper,
                                SettingId::Sh1,
                                SettingId::CpvToCpv,
                                SettingId::TransmitStartVLine,
                                SettingId::ElToRdy,
                                SettingId::ElPulseWidth,
                                SettingId::ElPeriod,
                                SettingId::Gscani,
                                SettingId::Gloop,
                                SettingId::Sh0,
                                SettingId::DetectorReadyTime};
    for (SettingId field : fields) {
        const auto range = registers::typedFieldRange(id(field));
        ASSERT_TRUE(range.has_value()) << id(field);
        // The typed check refuses a minus sign, so a negative minimum would promise values that
        // can't be entered.
        EXPECT_GE(range->minimum, 0) << id(field);
        // For CPVtoCPV this sends 1 and 255 through the read and expects both back. A minimum of 0
        // would fail, because the read turns 0 into 1. The ranges may be narrower than the read
        // limits: SH1 stops at 127 when typed, though the read passes 99999.
        for (std::int32_t value : {range->minimum, range->maximum}) {
            setting_.setText(id(field), std::to_string(value));
            EXPECT_EQ(readField(codec_, id(field)), value) << id(field);
        }
    }
}

// The record is taken by reference and limited in place, so the caller's copy and the control
// agree afterwards. A caller that needs the unlimited values has to keep them before the call.
TEST_F(CodecTest, ShowAloneUsesShowLimitsAndChangesTheCallersRecord) {
    GateTimingFields gt{.EXPPER = 20000, .SH1 = -40, .CPVtoCPV = 300};
    codec_.ShowGateTiming(gt);
    EXPECT_EQ(gt.EXPPER, 16385);
    EXPECT_EQ(gt.CPVtoCPV, 256);  // the show limit is 256, one above the read limit
    EXPECT_EQ(setting_.text(id(SettingId::Expper)), "16385");
    EXPECT_EQ(setting_.text(id(SettingId::Sh1)), "-40");
    EXPECT_EQ(setting_.text(id(SettingId::CpvToCpv)), "256");

    // 16385 is a legal EXPPER but too large here: this field stops at 16383 on show, the same
    // upper limit as on read.
    IRCustomFields ir{.DetectorReady = 1, .DetectorReadyTime = 16385};
    codec_.ShowIRCustom(ir);
    EXPECT_EQ(ir.DetectorReadyTime, 16383);
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::DetectorReady)), 1);

    // A decoded out-of-range value through ShowRegisterWord.
    link.define(0x1234, GateTimingFields{.EXPPER = 10, .SH1 = 5, .CPVtoCPV = 300});
    // The word is tied to its fields by the define above. The codec has the link decode it and
    // then applies the show limits, so the decoded 300 appears as 256.
    codec_.ShowRegisterWord(registers::Register::GateTiming, 0x1234);
    EXPECT_EQ(setting_.text(id(SettingId::CpvToCpv)), "256");
}

// An index beyond the end of a list leaves nothing selected, and the codec reports that as -1
// instead of correcting it. Callers can therefore get -1 in any field backed by a list.
TEST_F(CodecTest, ListIndexOutsideItemsReadsBackAsMinusOne) {
    // Starting from the defaults keeps the other lists on valid entries, so the lost selection can
    // be put down to OperationMode alone.
    GateModeFields gm = kDefaultGateMode;
    gm.OperationMode = 5;  // the list has 3 items
    gm.AG = 7;
    codec_.ShowGateMode(gm);
    const GateModeFields back = codec_.ReadGateMode();
    EXPECT_EQ(back.OperationMode, -1);
    EXPECT_EQ(back.AG, 7);
    EXPECT_EQ(back.ShiftDirection, 1);

    // -1 goes into the encoded word unchanged.
    const RegisterWords words = codec_.CollectRegisterWords(0);
    // The link gives back the fields that belong to a word, or nothing for a word it doesn't know,
    // hence the check before the dereference.
    const auto gateMode = link.decoded<GateModeFields>(words.GateMode);
    ASSERT_TRUE(gateMode.has_value());
    EXPECT_EQ(gateMode->OperationMode, -1);
}

// The reader returns LED_RSV1 = 1, LED_RSV0 = 0 and ReadyToStart = 1 whatever the lists show, and
// takes the other three fields from their lists.
TEST_F(CodecTest, ReadyCommandReaderFixesThreeFields) {
    // The three fixed fields are given the opposite selection, so a reader that looked at these
    // lists would return different values.
    acquisition_.setSelectedIndex(id(AcquisitionId::LedRsv1), 0);
    acquisition_.setSelectedIndex(id(AcquisitionId::LedRsv0), 1);
    acquisition_.setSelectedIndex(id(AcquisitionId::ReadyToStart), 0);
    acquisition_.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1);
    acquisition_.setSelectedIndex(id(AcquisitionId::Act), 0);
    acquisition_.setSelectedIndex(id(AcquisitionId::Hsm), 1);

    const ReadyCommandFields f = codec_.ReadReadyCommand();
    EXPECT_EQ(f, (ReadyCommandFields{
                     .LED_RSV1 = 1, .LED_RSV0 = 0, .CaptureMemoryTest = 1, .ACT = 0, .HSM = 1, .ReadyToStart = 1}));
    // The lists are left as they were.
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::LedRsv1)), 0);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::LedRsv0)), 1);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::ReadyToStart)), 0);

    // Showing has no fixed fields: LED_RSV0 = 1 reaches its list here, although a read would
    // report 0.
    codec_.ShowReadyCommand(
        {.LED_RSV1 = 1, .LED_RSV0 = 1, .CaptureMemoryTest = 0, .ACT = 1, .HSM = 0, .ReadyToStart = 1});
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::LedRsv1)), 1);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::LedRsv0)), 1);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::CaptureMemoryTest)), 0);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::Act)), 1);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::Hsm)), 0);
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::ReadyToStart)), 1);
}

TEST_F(CodecTest, OptionBitsMapToBoxesAndBitSixComesFromTheCommand) {
    // Rebuilds a mask from the eight boxes, with box n giving bit n, so it can be compared
    // directly with the value that was shown.
    auto checkedBits = [&] {
        std::uint32_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bits |= acquisition_.isChecked(optionBoxId(bit)) ? (1u << bit) : 0u;
        }
        return bits;
    };
    // Bit 8 has no box and is dropped, so 0x1FF comes back as 0xFF.
    codec_.ShowOption(0x1FF);
    EXPECT_EQ(checkedBits(), 0xFFu);
    // 0x05 has bits 0 and 2 set. The boxes that were checked before must be cleared, and the two
    // named ids below must be those same boxes.
    codec_.ShowOption(0x05);
    EXPECT_EQ(checkedBits(), 0x05u);
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::F0)));
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::F2)));

    // No box is checked, so the result comes from the argument alone: bit 6 is 0x40. The read also
    // checks box 6, which keeps the page in line with the value returned.
    codec_.ShowOption(0);
    EXPECT_EQ(codec_.ReadOption(1), 0x40u);
    EXPECT_TRUE(acquisition_.isChecked(optionBoxId(6)));

    // The other direction: box 6 is checked, but an argument of 0 clears both the bit and the box.
    codec_.ShowOption(0x40);
    EXPECT_EQ(codec_.ReadOption(0), 0u);
    EXPECT_FALSE(acquisition_.isChecked(optionBoxId(6)));

    // 0xBF is every option bit except bit 6, so adding the command's 0x40 gives 0xFF and shows
    // that the other seven bits come from the boxes.
    codec_.ShowOption(0xBF);
    EXPECT_EQ(codec_.ReadOption(1), 0xFFu);
}

TEST_F(CodecTest, CollectEncodesWhatTheControlsShowAfterTheirLimits) {
    // The gate mode controls are filled from a known word, so collecting has to encode their
    // fields back to that same word.
    codec_.ShowRegisterWord(registers::Register::GateMode, kFactoryRegisterWords.GateMode);
    // Text set this way doesn't pass the typed check, so the values can lie outside the typed
    // ranges and exercise the read limits during collection.
    setting_.setText(id(SettingId::CpvCap), "9000");
    setting_.setText(id(SettingId::CpvRdy), "30");
    setting_.setText(id(SettingId::Expper), "500");
    setting_.setText(id(SettingId::Sh1), "-40");
    setting_.setText(id(SettingId::CpvToCpv), "300");
    setting_.setText(id(SettingId::TransmitStartVLine), "0");
    setting_.setText(id(SettingId::ElToRdy), "200");
    setting_.setSelectedIndex(id(SettingId::ElControl), 1);
    setting_.setText(id(SettingId::ElPulseWidth), "2000");
    setting_.setText(id(SettingId::ElPeriod), "1500");
    setting_.setText(id(SettingId::Gscani), "-3");
    setting_.setText(id(SettingId::Gloop), "256");
    setting_.setText(id(SettingId::Sh0), "256");
    setting_.setSelectedIndex(id(SettingId::DetectorReady), 0);
    setting_.setText(id(SettingId::DetectorReadyTime), "0");
    acquisition_.setChecked(optionBoxId(1), true);
    acquisition_.setChecked(optionBoxId(4), true);

    // The argument 1 is for option bit 6 and has no part in the other seven words.
    const RegisterWords w = codec_.CollectRegisterWords(1);
    EXPECT_EQ(w.GateMode, kFactoryRegisterWords.GateMode);
    EXPECT_EQ(link.decoded<GateTimingValueFields>(w.GateTimingValue),
              (GateTimingValueFields{.CPVCAP = 8192, .CPVRDY = 30}));
    // Fields are compared instead of raw words, so the expectations state the limits directly: 300
    // is cut to 255 by the read limit, not to 256 as on show, and SH1 keeps -40.
    EXPECT_EQ(link.decoded<GateTimingFields>(w.GateTiming),
              (GateTimingFields{.EXPPER = 500, .SH1 = -40, .CPVtoCPV = 255}));
    EXPECT_EQ(link.decoded<ReadyTimingFields>(w.ReadyTiming),
              (ReadyTimingFields{.TransmitStartVLine = 1, .ELtoRDY = 200}));
    // Both 2000 and 1500 end at 1023. The codec limits each field by itself and accepts a width
    // equal to the period; comparing the two is left to the write command.
    EXPECT_EQ(link.decoded<ELTimingFields>(w.ELTiming),
              (ELTimingFields{.ELControl = 1, .ELPulseWidth = 1023, .ELPeriod = 1023}));
    EXPECT_EQ(link.decoded<ChargeTimingFields>(w.ChargeTiming),
              (ChargeTimingFields{.GSCANI = 1, .GLOOP = 255, .SH0 = 255}));
    EXPECT_EQ(link.decoded<IRCustomFields>(w.IRCustom), (IRCustomFields{.DetectorReady = 0, .DetectorReadyTime = 1}));
    // Boxes 1 and 4 give 0x02 + 0x10 = 0x12, and bit 6 from the argument adds 0x40, which makes
    // 0x52.
    EXPECT_EQ(w.Option, 0x52u);
    // Collecting changes the page as well: the controls now show the limited numbers that went
    // into the words.
    EXPECT_EQ(setting_.text(id(SettingId::CpvCap)), "8192");
    EXPECT_EQ(setting_.text(id(SettingId::ElPulseWidth)), "1023");
}

// The eight words carry different numbers, so two swapped arguments would show. Comparing the
// complete call list also proves that nothing else was sent and that the configuration went out
// before the ready command.
TEST_F(CodecTest, SendersPassWordsAndFieldsInTheirOrder) {
    codec_.SendRegisterWords(4, {.GateMode = 1,
                                 .GateTimingValue = 2,
                                 .GateTiming = 3,
                                 .ReadyTiming = 4,
                                 .ELTiming = 5,
                                 .ChargeTiming = 6,
                                 .IRCustom = 7,
                                 .Option = 8});
    codec_.SendReadyCommand(
        4, {.LED_RSV1 = 1, .LED_RSV0 = 0, .CaptureMemoryTest = 1, .ACT = 0, .HSM = 1, .ReadyToStart = 1});
    EXPECT_EQ(link.calls(), (std::vector<LinkCall>{call::SetConfig{.unit = 4,
                                                                   .gateMode = 1,
                                                                   .gateTimingValue = 2,
                                                                   .gateTiming = 3,
                                                                   .readyTiming = 4,
                                                                   .elTiming = 5,
                                                                   .chargeTiming = 6,
                                                                   .irCustom = 7,
                                                                   .option = 8},
                                                   call::SetReadyCommand{.unit = 4,
                                                                         .ledRsv1 = 1,
                                                                         .ledRsv0 = 0,
                                                                         .captureMemoryTest = 1,
                                                                         .act = 0,
                                                                         .hsm = 1,
                                                                         .readyToStart = 1}}));
}

}  // namespace
}  // namespace ostrel::test
