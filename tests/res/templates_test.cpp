/*
 * Checks the dialog templates and string resources against values written out by hand. Some tests
 * walk allTemplateIds() and hold rules over the whole data, such as unique ids and sorted lists.
 * Others look up named dialogs and controls from local case tables through dialogTemplate and
 * findControl and compare them field by field. The tests share no state, so their order does not
 * matter. A deliberate change to a template can mean changing a row or a count here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "string_resources.h"

namespace ostrel {
namespace {

// Copies the items into owned strings so that the result has the same type as ItemsCase::items.
// Comparing the two vectors then checks length, order and text in one expectation, and a failure
// prints both lists.
std::vector<std::string> itemsOf(const ControlTemplate& control) {
    return {control.items.begin(), control.items.end()};
}

// Takes its templates from allTemplateIds(), so a new one is covered as soon as it is listed
// there, without a row in this file.
TEST(Templates, IdsAreUniqueAndControlsLieInsideTheirDialog) {
    for (TemplateId templateId : allTemplateIds()) {
        const DialogTemplate& dialog = dialogTemplate(templateId);
        SCOPED_TRACE(dialog.id);
        // A number the lookup does not know, such as 101, yields a template with id 0 and no
        // controls, as DialogData checks. These two ASSERTs end the test on such a result, since
        // the loop below would otherwise pass without having looked at a single control.
        ASSERT_EQ(dialog.id, id(templateId));
        ASSERT_FALSE(dialog.controls.empty());
        // Made anew for each dialog, because an id has to be unique only within its own dialog.
        std::set<int> seen;
        for (const ControlTemplate& control : dialog.controls) {
            SCOPED_TRACE(control.id);
            // kNoControlId may repeat within a dialog, so it stays out of the set. For other ids,
            // insert reports false in second when the number is already there.
            if (control.id != kNoControlId) {
                EXPECT_TRUE(seen.insert(control.id).second) << "duplicate id";
            }
            // An origin of 0 is allowed, but width and height have to be at least 1.
            EXPECT_GE(control.rect.x, 0);
            EXPECT_GE(control.rect.y, 0);
            EXPECT_GT(control.rect.w, 0);
            EXPECT_GT(control.rect.h, 0);
            // The far edges may touch the dialog's border but not pass it. The console's QUIT
            // button has x 537 and width 58, so it ends at 595 of 624; y 390 plus height 31 gives
            // 421 of 440.
            EXPECT_LE(control.rect.x + control.rect.w, dialog.width);
            EXPECT_LE(control.rect.y + control.rect.h, dialog.height);
            const bool isList = control.kind == ControlKind::DropDownList || control.kind == ControlKind::ListBox;
            // Reads as an implication: a list may have items or none, while a control of another
            // kind must have none.
            EXPECT_TRUE(isList || control.items.empty()) << "items on a control that is no list";
        }
    }
}

// One expected dialog. The font is not a field, because the test expects the same face and size
// for each row.
struct DialogCase {
    TemplateId templateId;
    std::string caption;
    int width;
    int height;
    bool child;
    // Counts all entries of the template, including those with kNoControlId, so adding even a
    // control without an id changes this number.
    std::size_t controlCount;
};

TEST(Templates, DialogData) {
    // Unlike the walks over allTemplateIds(), this table covers a new template only after it gets
    // a row.
    const DialogCase cases[] = {
        {TemplateId::About, "About DQ", 170, 62, false, 4},
        {TemplateId::Console, "Ostrel Master", 624, 440, false, 14},
        {TemplateId::Acquisition, "", 276, 389, true, 47},
        {TemplateId::Calibration, "", 276, 368, true, 41},
        {TemplateId::Network, "Set Network Info", 243, 127, false, 12},
        {TemplateId::Setting, "", 630, 396, true, 77},
        {TemplateId::Login, "Ostrel Master - Login", 266, 52, false, 10},
        {TemplateId::Patient, "", 276, 312, true, 23},
    };
    // EXPECT lets the remaining fields and rows be compared after a mismatch, and the trace tells
    // which dialog a failure belongs to.
    for (const DialogCase& c : cases) {
        const DialogTemplate& dialog = dialogTemplate(c.templateId);
        SCOPED_TRACE(dialog.id);
        EXPECT_EQ(dialog.caption, c.caption);
        EXPECT_EQ(dialog.width, c.width);
        EXPECT_EQ(dialog.height, c.height);
        EXPECT_EQ(dialog.isChild(), c.child);
        EXPECT_EQ(dialog.fontName, "MS Shell Dlg");
        EXPECT_EQ(dialog.fontPointSize, 8);
        EXPECT_EQ(dialog.controls.size(), c.controlCount);
    }
    // No template has the number 101. The lookup then answers with an empty template instead of
    // failing, and id 0 tells the caller so.
    EXPECT_EQ(dialogTemplate(101).id, 0);
    EXPECT_TRUE(dialogTemplate(101).controls.empty());
}

// One expected control. Flags named neither in flags nor in absent are not checked, so a row pins
// down just the states it mentions.
struct ControlCase {
    TemplateId templateId;
    int id;
    ControlKind kind;
    std::string text;
    DluRect rect;
    ControlFlags flags;   // the state flags that must be set
    ControlFlags absent;  // and those that must not
};

TEST(Templates, SpotChecks) {
    using K = ControlKind;
    // Rotate0 and Rotate270 show how the two flag columns work together: the first must have both
    // kGroupStart and kChecked, the second must have neither. F7 and F0 have to be hidden and must
    // not be checked.
    const ControlCase cases[] = {
        {TemplateId::Console, id(ConsoleId::Quit), K::DefaultPushButton, "QUIT", {537, 390, 58, 31}, 0, kHidden},
        {TemplateId::Console, id(ConsoleId::LoadValue), K::DefaultPushButton, "Load Value", {441, 399, 61, 16}, 0, 0},
        {TemplateId::Console, id(ConsoleId::Tabs), K::TabControl, "", {336, 6, 280, 340}, 0, kHidden},
        {TemplateId::Console, id(ConsoleId::EventLog), K::ListView, "", {5, 325, 325, 98}, 0, 0},
        {TemplateId::Console, id(ConsoleId::PixelReadout), K::Edit, "", {5, 309, 325, 13}, kAutoHScroll, 0},
        {TemplateId::About, id(AboutId::Ok), K::DefaultPushButton, "OK", {113, 41, 50, 14}, 0, 0},
        {TemplateId::Acquisition,
         id(AcquisitionId::CaptureMemoryTest),
         K::DropDownList,
         "",
         {16, 20, 115, 19},
         kSorted,
         kHidden},
        {TemplateId::Acquisition,
         id(AcquisitionId::Rotate0),
         K::RadioButton,
         "0",
         {17, 53, 20, 10},
         kGroupStart | kChecked,
         kHidden},
        {TemplateId::Acquisition,
         id(AcquisitionId::Rotate270),
         K::RadioButton,
         "270",
         {107, 53, 28, 10},
         0,
         kGroupStart | kChecked},
        {TemplateId::Acquisition,
         id(AcquisitionId::FullLoadImage),
         K::CheckBox,
         "Full Load Image",
         {161, 52, 66, 10},
         kChecked,
         0},
        {TemplateId::Acquisition, id(AcquisitionId::GFilter), K::CheckBox, "G-Filter", {212, 181, 39, 10}, 0, kChecked},
        {TemplateId::Acquisition,
         id(AcquisitionId::AcquisitionTime),
         K::StaticText,
         "00/00/0000 00:00:00",
         {203, 86, 57, 18},
         kCentered | kBorder,
         0},
        {TemplateId::Acquisition,
         id(AcquisitionId::FileName),
         K::Edit,
         "",
         {15, 188, 132, 13},
         kBorder | kAutoHScroll,
         0},
        {TemplateId::Acquisition,
         id(AcquisitionId::NormalizationButton),
         K::DefaultPushButton,
         "Normalization",
         {204, 17, 57, 16},
         kHidden,
         0},
        {TemplateId::Acquisition,
         id(AcquisitionId::NormalizationGroup),
         K::GroupBox,
         "Normalization",
         {148, 6, 120, 32},
         kHidden,
         0},
        {TemplateId::Acquisition, id(AcquisitionId::F7), K::CheckBox, "F7", {14, 264, 24, 10}, kHidden, kChecked},
        {TemplateId::Acquisition, id(AcquisitionId::F0), K::CheckBox, "F0", {238, 264, 24, 10}, kHidden, kChecked},
        {TemplateId::Calibration,
         id(CalibrationId::BrightList),
         K::ListBox,
         "",
         {133, 9, 135, 84},
         kSorted | kVScroll | kBorder,
         0},
        {TemplateId::Calibration,
         id(CalibrationId::DeleteBright),
         K::DefaultPushButton,
         "Delete selected Bright file",
         {14, 79, 105, 25},
         0,
         0},
        {TemplateId::Calibration, id(CalibrationId::BrightControl), K::Trackbar, "", {110, 183, 153, 16}, kNoTicks, 0},
        {TemplateId::Calibration, id(CalibrationId::ContrastText), K::StaticText, "0", {78, 205, 30, 8}, kCentered, 0},
        {TemplateId::Calibration, id(CalibrationId::BmpPath), K::Edit, "", {73, 243, 183, 14}, kReadOnly, 0},
        {TemplateId::Calibration,
         id(CalibrationId::DarkAverageResult),
         K::Edit,
         "",
         {229, 351, 30, 13},
         kHidden | kDisabled | kCentered,
         0},
        {TemplateId::Calibration, id(CalibrationId::DarkStatus), K::Edit, "", {153, 97, 38, 12}, kCentered, kReadOnly},
        {TemplateId::Setting, id(SettingId::PanelAddress), K::IpAddress, "", {65, 14, 75, 13}, 0, kHidden},
        {TemplateId::Setting, id(SettingId::Port), K::Edit, "", {65, 30, 75, 13}, kCentered | kAutoHScroll, 0},
        {TemplateId::Setting, id(SettingId::Reset), K::DefaultPushButton, "Reset", {208, 29, 55, 14}, 0, 0},
        {TemplateId::Setting, id(SettingId::DetectorReady), K::DropDownList, "", {69, 60, 48, 39}, kDisabled, kHidden},
        {TemplateId::Setting,
         id(SettingId::OperationMode),
         K::DropDownList,
         "",
         {155, 87, 104, 12},
         0,
         kHidden | kDisabled | kSorted},
        {TemplateId::Setting, id(SettingId::Expper), K::Edit, "", {205, 73, 29, 12}, kCentered, kHidden},
        {TemplateId::Setting,
         id(SettingId::SetNetwork),
         K::DefaultPushButton,
         "Set Network",
         {209, 269, 55, 14},
         kHidden,
         0},
        {TemplateId::Setting, id(SettingId::MicrosecondGroup), K::GroupBox, "", {7, 104, 261, 67}, kHidden, 0},
        {TemplateId::Setting, id(SettingId::MillisecondGroup), K::GroupBox, "", {7, 171, 261, 57}, kHidden, 0},
        {TemplateId::Setting,
         id(SettingId::Sh0Label),
         K::StaticText,
         "Charge Integration Timing              SH0",
         {14, 153, 130, 8},
         kHidden,
         0},
        {TemplateId::Setting, id(SettingId::Sh0), K::Edit, "", {146, 152, 29, 12}, kHidden, 0},
        {TemplateId::Setting, id(SettingId::Sh1), K::Edit, "", {208, 152, 29, 12}, kHidden, 0},
        {TemplateId::Setting,
         id(SettingId::TransmitStartVLine),
         K::Edit,
         "",
         {364, 334, 40, 12},
         kHidden | kDisabled,
         0},
        {TemplateId::Network, id(NetworkId::DnsServer), K::IpAddress, "", {80, 68, 90, 13}, 0, kHidden},
        {TemplateId::Network, id(NetworkId::Cancel), K::PushButton, "Cancel", {186, 32, 50, 14}, 0, 0},
        {TemplateId::Login, id(LoginId::Password), K::Edit, "", {126, 29, 72, 12}, kPassword, kHidden},
        {TemplateId::Login, id(LoginId::Id), K::Edit, "", {126, 15, 72, 12}, 0, kPassword},
        {TemplateId::Login,
         id(LoginId::AdministratorMode),
         K::RadioButton,
         "Administrator Mode",
         {14, 16, 76, 10},
         kGroupStart,
         0},
        {TemplateId::Login, id(LoginId::Cancel), K::PushButton, "Cancel", {211, 28, 48, 16}, 0, 0},
    };
    for (const ControlCase& c : cases) {
        // Both numbers go into the trace, because a control id identifies a control only together
        // with its dialog.
        SCOPED_TRACE(testing::Message() << id(c.templateId) << "/" << c.id);
        const ControlTemplate* control = findControl(dialogTemplate(c.templateId), c.id);
        // findControl returns null for an id the dialog lacks, so the test has to stop before the
        // lines below dereference the pointer. The rows after it are then not checked.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.kind);
        EXPECT_EQ(control->text, c.text);
        EXPECT_EQ(control->rect, c.rect);
        // Comparing the masked value with the mask itself demands that all flags of the row are
        // set, and lets others be set beside them. A row with 0 passes here whatever the control's
        // flags are.
        EXPECT_EQ(control->flags & c.flags, c.flags);
        // Fails if even one of the named flags is set; for OperationMode that is hidden, disabled
        // or sorted.
        EXPECT_EQ(control->flags & c.absent, 0u);
    }
}

// One list with its complete items. Their order matters because a selection is read as an index:
// ChainFixture takes an index other than 0 in CaptureMemoryTest as the pattern setting, which fits
// "Normal" at 0 and "Pattern" at 1.
struct ItemsCase {
    TemplateId templateId;
    int id;
    std::vector<std::string> items;
};

TEST(Templates, ListItemsInIndexOrder) {
    // An empty item list does not skip the check. The row for BrightList demands that its template
    // brings no items at all.
    const ItemsCase cases[] = {
        {TemplateId::Setting, id(SettingId::OperationMode), {"Auto Mode", "Semi-Auto Mode", "Manual Mode"}},
        {TemplateId::Setting, id(SettingId::DetectorReady), {"Enable", "Disable"}},
        {TemplateId::Setting, id(SettingId::Intb), {"Normal Operation", "AMP Input Off"}},
        {TemplateId::Setting,
         id(SettingId::Fctrl),
         {"30KHz(5.3uS), SH1(Time)>53uS", "15KHz(10.6uS), SH1(Time) > 106uS"}},
        {TemplateId::Setting,
         id(SettingId::Ag),
         {"1.0pF", "1.2pF", "1.4pF", "1.6pF", "1.8pF", "2.0pF", "2.2pF", "2.4pF"}},
        {TemplateId::Setting, id(SettingId::SimulationMode), {"Normal Mode", "Simulation Mode"}},
        {TemplateId::Setting, id(SettingId::RoicControlBuf), {"ROIC Control Buf Off", "ROIC Control Buf On"}},
        {TemplateId::Setting,
         id(SettingId::EosDnTiming),
         {"Ch#262 다음 FSR Clock에 EOSDN 발생", "Ch#262에 EOSDN 발생"}},
        {TemplateId::Setting, id(SettingId::ElControl), {"EL Control Out On", "EL Control Out Off"}},
        {TemplateId::Setting, id(SettingId::TimeUnit), {"mSec", "Sec"}},
        {TemplateId::Acquisition, id(AcquisitionId::Normalization), {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {TemplateId::Acquisition, id(AcquisitionId::CaptureMemoryTest), {"Normal", "Pattern"}},
        {TemplateId::Acquisition, id(AcquisitionId::LedRsv1), {"Off", "On"}},
        {TemplateId::Acquisition, id(AcquisitionId::Hsm), {"OFF", "ON"}},
        {TemplateId::Calibration, id(CalibrationId::BrightList), {}},
    };
    for (const ItemsCase& c : cases) {
        SCOPED_TRACE(c.id);
        const ControlTemplate* control = findControl(dialogTemplate(c.templateId), c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(itemsOf(*control), c.items);
    }
}

// The count at the end guards the walk, since without it the test would still pass if kSorted
// vanished from every list. Its 12 is made up of 6 lists on the Setting page, 5 on the Acquisition
// page and the bright list. Marking another list kSorted means raising it.
TEST(Templates, SortedListsHoldTheirItemsSorted) {
    int sortedLists = 0;
    for (TemplateId templateId : allTemplateIds()) {
        for (const ControlTemplate& control : dialogTemplate(templateId).controls) {
            if (control.has(kSorted)) {
                ++sortedLists;
                // is_sorted accepts an empty range, so the bright list passes and still counts.
                EXPECT_TRUE(std::is_sorted(control.items.begin(), control.items.end())) << control.id;
            }
        }
    }
    // 1056..1061 on the Setting page; 1005, 1006, 1018..1020 on the Acquisition page; the bright list.
    EXPECT_EQ(sortedLists, 12);
}

TEST(Templates, AdministratorAndNeverShownControlsStartHidden) {
    // Each id is paired with its template because the lookup works on one dialog at a time. The
    // plain numbers 1093 and 1107 are the two ends of the range walked further down.
    const std::vector<std::pair<TemplateId, int>> hidden = {
        {TemplateId::Setting, 1093},
        {TemplateId::Setting, 1107},
        {TemplateId::Setting, id(SettingId::CpvCap)},
        {TemplateId::Setting, id(SettingId::Gloop)},
        {TemplateId::Setting, id(SettingId::ElControl)},
        {TemplateId::Setting, id(SettingId::ElPulseWidth)},
        {TemplateId::Setting, id(SettingId::HiddenValue)},
        {TemplateId::Setting, id(SettingId::LineOutputMode)},
        {TemplateId::Setting, id(SettingId::TimingChart)},
        {TemplateId::Acquisition, id(AcquisitionId::Normalization)},
        {TemplateId::Acquisition, id(AcquisitionId::ReadyToStart)},
        {TemplateId::Acquisition, id(AcquisitionId::Act)},
        {TemplateId::Calibration, id(CalibrationId::DarkFrameCount)},
    };
    for (const auto& [templateId, controlId] : hidden) {
        const ControlTemplate* control = findControl(dialogTemplate(templateId), controlId);
        ASSERT_NE(control, nullptr) << controlId;
        EXPECT_TRUE(control->has(kHidden)) << controlId;
    }
    // Every administrator label and edit from 1093 to 1107 exists on the Setting page.
    for (int controlId = id(SettingId::CpvCapLabel); controlId <= id(SettingId::GloopUnit); ++controlId) {
        // The loop steps through plain integers, so each number between the two enumerators has to
        // belong to a control, 15 of them with both ends included. A missing one is reported by
        // its number and the loop goes on.
        EXPECT_NE(findControl(dialogTemplate(TemplateId::Setting), controlId), nullptr) << controlId;
    }
    // The console has nothing hidden or disabled.
    for (const ControlTemplate& control : dialogTemplate(TemplateId::Console).controls) {
        // One mask covers both flags, so the result is nonzero if either is set.
        EXPECT_EQ(control.flags & (kHidden | kDisabled), 0u) << control.id;
    }
}

TEST(Templates, FindControl) {
    const DialogTemplate& console = dialogTemplate(TemplateId::Console);
    // The console has no control 4711, and the search reports that with a null pointer.
    EXPECT_EQ(findControl(console, 4711), nullptr);
    // kNoControlId is searched for like another number. Since several controls may carry it, the
    // kind expected below depends on which of them the search returns, and rearranging the
    // console's controls could change that.
    ASSERT_NE(findControl(console, kNoControlId), nullptr);
    EXPECT_EQ(findControl(console, kNoControlId)->kind, ControlKind::GroupBox);
}

// Covers both ways to ask for a string, by enumerator and by plain number.
TEST(Strings, Resources) {
    EXPECT_EQ(loadString(StringId::AboutMenu), "&About DQ...");
    EXPECT_EQ(loadString(103), "Windows sockets initialization failed.");
    EXPECT_EQ(loadString(102), "");
}

}  // namespace
}  // namespace ostrel
