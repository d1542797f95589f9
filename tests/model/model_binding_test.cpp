// The pages and the console model kept in step: what a page forwards reaches the model, what the model holds
// shows on the pages, and commands act on the model whether a page is there or not.
#include <gtest/gtest.h>

#include <functional>

#include "register_codec.h"
#include "register_commands.h"
#include "register_fixture.h"
#include "setting_commands.h"

namespace ostrel::test {
namespace {

// Drives the link between controls and model from both ends: tests set in-memory controls and look
// at the model, or change the model through the codec and look at the controls.
class ModelBindingTest : public RegisterFixture {
protected:
    ModelBindingTest() {
        // Gives the list eight entries, so the indexes 4 and 6 used below can be selected.
        acquisition_.addList(id(AcquisitionId::Normalization), 8);
        for (AcquisitionId box : {AcquisitionId::GainCorrection, AcquisitionId::OffsetCorrection,
                                  AcquisitionId::BpmCorrection, AcquisitionId::GFilter, AcquisitionId::FullLoadImage}) {
            // The switches start off, so a box found checked later was turned on by the test
            // itself.
            acquisition_.setChecked(id(box), false);
        }
    }
    ConsoleModel& model() { return state.model; }
    // Shares the fixture's model and link, so whatever the codec shows lands in the same model the
    // controls are bound to.
    registers::RegisterCodec codec_{state.model, link};
};

TEST_F(ModelBindingTest, WhatAPageForwardsChangesTheModel) {
    // One row pairs a change made on a control with a check of the model field it must reach; the
    // text names the row when it fails.
    struct Case {
        const char* input;
        std::function<void(MemoryControls& setting, MemoryControls& acquisition)> forward;
        std::function<bool(const ConsoleModel&)> holds;
    };
    // Text is read as a leading number: " 123x" gives 123, with the blank skipped and the tail
    // ignored. Option box 3 sets bit 3, hence 0x08, and the exact comparison also proves that no
    // other option bit is set. Rotate180 is rotation index 2.
    const Case cases[] = {
        {"an edit's text", [](MemoryControls& s, MemoryControls&) { s.setText(id(SettingId::CpvCap), " 123x"); },
         [](const ConsoleModel& m) { return m.registerFields().gateTimingValue.CPVCAP == 123; }},
        {"a register list", [](MemoryControls& s, MemoryControls&) { s.setSelectedIndex(id(SettingId::Ag), 5); },
         [](const ConsoleModel& m) { return m.registerFields().gateMode.AG == 5; }},
        {"an Option box", [](MemoryControls&, MemoryControls& a) { a.setChecked(optionBoxId(3), true); },
         [](const ConsoleModel& m) { return m.registerFields().option == 0x08u; }},
        {"Capture Memory Test",
         [](MemoryControls&, MemoryControls& a) { a.setSelectedIndex(id(AcquisitionId::CaptureMemoryTest), 1); },
         [](const ConsoleModel& m) { return m.frameSettings().pattern; }},
        {"a correction switch",
         [](MemoryControls&, MemoryControls& a) { a.setChecked(id(AcquisitionId::GFilter), true); },
         [](const ConsoleModel& m) { return m.acquisitionSettings().gFilter; }},
        {"a rotation", [](MemoryControls&, MemoryControls& a) { a.setChecked(id(AcquisitionId::Rotate180), true); },
         [](const ConsoleModel& m) { return m.acquisitionSettings().rotationIndex == 2; }},
        {"the normalization",
         [](MemoryControls&, MemoryControls& a) { a.setSelectedIndex(id(AcquisitionId::Normalization), 4); },
         [](const ConsoleModel& m) { return m.acquisitionSettings().normalization == 4; }},
        {"the file name",
         [](MemoryControls&, MemoryControls& a) { a.setText(id(AcquisitionId::FileName), "knee.raw"); },
         [](const ConsoleModel& m) { return m.acquisitionSettings().fileName == "knee.raw"; }},
    };
    // All rows run on one model without a reset, so a row may only check the field its own control
    // feeds.
    for (const Case& c : cases) {
        c.forward(setting_, acquisition_);
        EXPECT_TRUE(c.holds(model())) << c.input;
    }
}

TEST_F(ModelBindingTest, WhatTheModelHoldsShowsOnThePages) {
    // One register word carries several fields: the factory word fills both edits, with 160 and
    // 30.
    codec_.ShowRegisterWord(Register::GateTimingValue, kFactoryRegisterWords.GateTimingValue);
    EXPECT_EQ(setting_.text(id(SettingId::CpvCap)), "160");
    EXPECT_EQ(setting_.text(id(SettingId::CpvRdy)), "30");
    // 0x41 is bit 6 plus bit 0, so boxes 0 and 6 are checked and box 1 stays clear.
    codec_.ShowOption(0x41u);
    EXPECT_TRUE(acquisition_.isChecked(optionBoxId(0)));
    EXPECT_TRUE(acquisition_.isChecked(optionBoxId(6)));
    EXPECT_FALSE(acquisition_.isChecked(optionBoxId(1)));

    // The settings are replaced as a whole, so the test edits a copy of the current ones; gain
    // correction, left untouched in the copy, must stay off on the page.
    AcquisitionSettings s = model().acquisitionSettings();
    s.badPixelCorrection = true;
    // Index 3 selects the Rotate270 box, as index 2 goes with Rotate180.
    s.rotationIndex = 3;
    s.normalization = 6;
    s.fileName = "hand.raw";
    model().setAcquisitionSettings(s);
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::BpmCorrection)));
    EXPECT_FALSE(acquisition_.isChecked(id(AcquisitionId::GainCorrection)));
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::Rotate270)));
    EXPECT_EQ(acquisition_.selectedIndex(id(AcquisitionId::Normalization)), 6);
    EXPECT_EQ(acquisition_.text(id(AcquisitionId::FileName)), "hand.raw");
}

TEST_F(ModelBindingTest, AFieldBeingTypedIsLeftAsTypedUntilItsRegisterIsShown) {
    // The model takes 12 from "12a" at once, but the edit is not rewritten with that number;
    // otherwise text would change under the user's cursor.
    setting_.setText(id(SettingId::ElPeriod), "12a");
    setting_.setText(id(SettingId::Sh0), "");
    EXPECT_EQ(model().registerFields().elTiming.ELPeriod, 12);
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "12a");

    codec_.ShowRegisterWord(Register::GateTiming, kFactoryRegisterWords.GateTiming);  // another register
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "12a");
    EXPECT_EQ(setting_.text(id(SettingId::Sh0)), "");

    // The model's 12 replaces the typed "12a" only now, because this is the register the edit
    // belongs to.
    codec_.ReadELTiming();  // reading a register shows what was read
    EXPECT_EQ(setting_.text(id(SettingId::ElPeriod)), "12");
}

TEST_F(ModelBindingTest, AnEntryAListCannotShowIsNotKeptEither) {
    GateModeFields f = kDefaultGateMode;
    f.Speed = 4;  // the list has two entries
    codec_.ShowGateMode(f);
    // Index 4 is outside the list, so the list ends with no selection, and the model takes over
    // that -1 instead of keeping a 4 that no page shows.
    EXPECT_EQ(setting_.selectedIndex(id(SettingId::Speed)), -1);
    EXPECT_EQ(model().registerFields().gateMode.Speed, -1);
}

TEST_F(ModelBindingTest, CommandsWithoutAnyPageActOnTheModel) {
    // With both sets of controls detached, the codec and the commands have only the model to work
    // on.
    ctx.detachControls(ControlsOf::Setting, setting_);
    ctx.detachControls(ControlsOf::Acquisition, acquisition_);
    setting_.setText(id(SettingId::CpvCap), "999");  // a page that is gone forwards nothing

    // Fills the model register by register from the factory words, so the command below has known
    // values to send.
    for (Register r : kDefaultRegisterOrder) {
        codec_.ShowRegisterWord(r, wordOf(kFactoryRegisterWords, r));
    }
    state.unitId = 3;
    registers::RegisterCommands commands(ctx);
    commands.writeRegister();

    const std::vector<call::SetConfig> sent = link.callsOf<call::SetConfig>();
    // All registers travel in a single SetConfig call, addressed to the unit set in the state.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (call::SetConfig{.unit = 3,
                                        .gateMode = kFactoryRegisterWords.GateMode,
                                        .gateTimingValue = kFactoryRegisterWords.GateTimingValue,
                                        .gateTiming = kFactoryRegisterWords.GateTiming,
                                        .readyTiming = kFactoryRegisterWords.ReadyTiming,
                                        .elTiming = kFactoryRegisterWords.ELTiming,
                                        .chargeTiming = kFactoryRegisterWords.ChargeTiming,
                                        .irCustom = kFactoryRegisterWords.IRCustom,
                                        .option = 0}));

    // A page attached later starts from its own controls and shows what the commands change from then on.
    ctx.attachControls(ControlsOf::Setting, setting_);
    // Attaching copies the page into the model: the 999 typed while detached replaces the factory
    // 160.
    EXPECT_EQ(model().registerFields().gateTimingValue.CPVCAP, 999);
    // Reading shows the value the model has just taken over, so the edit keeps 999.
    codec_.ReadGateTimingValue();
    EXPECT_EQ(setting_.text(id(SettingId::CpvCap)), "999");
    // The edit going from 999 back to 160 proves that the reattached page follows the model again.
    codec_.ShowRegisterWord(Register::GateTimingValue, kFactoryRegisterWords.GateTimingValue);
    EXPECT_EQ(setting_.text(id(SettingId::CpvCap)), "160");
}

}  // namespace
}  // namespace ostrel::test
