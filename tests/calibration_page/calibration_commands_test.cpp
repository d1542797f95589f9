// The Calibration page's commands over in-memory controls: the data exchange, the capture commands, Delete,
// BPM Generate, the trackbar releases and Save BMP.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bmp_export.h"
#include "calibration_commands.h"
#include "page_fixture.h"
#include "setting_file.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

using calibration::CalibrationCommands;
using calibration::CalibrationPageValues;

// MemoryControls addresses its controls by plain int, so ids go through here. Taking a
// CalibrationId keeps an AcquisitionId, which has its own id() overload in use below, from being
// passed by mistake.
int cal(CalibrationId control) {
    return id(control);
}

// Shared fixture: page_ plays the Calibration page, and the commands reach its controls through
// context_. Tests write control texts, run a command, then look at page_, state_, log_, messages_,
// link_ or display_ for its effects. Members are built in declaration order, so displayFrame_
// exists before commands_ is given it.
class CalibrationCommandsTest : public CalibrationContextTest {
protected:
    // The body runs after the members are built, so page_ is complete when it is attached, while
    // commands_ is constructed before this attachment.
    CalibrationCommandsTest() { context_.attachControls(ControlsOf::Calibration, page_); }

    // The names the list box shows, top first.
    std::vector<std::string> shownList() const {
        std::vector<std::string> names;
        for (int i = 0; i < page_.itemCount(cal(CalibrationId::BrightList)); ++i) {
            names.push_back(page_.itemText(cal(CalibrationId::BrightList), i));
        }
        return names;
    }
    // Fills the edits only. The values behind them change when readPageValues() runs, so a test
    // that needs them calls it, directly or through a command that starts with the exchange.
    void setTexts(const std::string& high, const std::string& low, const std::string& darkHigh,
                  const std::string& darkLow, const std::string& count = "20") {
        page_.setText(cal(CalibrationId::BrightHigh), high);
        page_.setText(cal(CalibrationId::BrightLow), low);
        page_.setText(cal(CalibrationId::DarkHigh), darkHigh);
        page_.setText(cal(CalibrationId::DarkLow), darkLow);
        page_.setText(cal(CalibrationId::DarkFrameCount), count);
    }
    void selectEntry(int index) { page_.setSelectedIndex(cal(CalibrationId::BrightList), index); }

    MemoryControls page_;
    // Three bytes per pixel. commands_ sees later changes to this buffer: the Save BMP test fills
    // it after construction and finds the same bytes in the file.
    std::vector<std::uint8_t> displayFrame_ = std::vector<std::uint8_t>(kDisplayFrameBytes, 0);
    CalibrationCommands commands_{context_, display_, displayFrame_};
};

// ---------------------------------------------------------------------------------------------------------
// Data exchange

TEST_F(CalibrationCommandsTest, DataExchangeStopsAtTheFirstWarningAndKeepsWhatItHadNotRead) {
    // The field order is bright high, bright low, dark high, dark low, selected entry, dark frame
    // count. The entry stays empty in this test because no list row is selected.
    const CalibrationPageValues before{10.0f, 20.0f, 400, 300, "", 5};
    struct Case {
        std::string high, low, darkHigh, darkLow, count;
        std::vector<std::string> warnings;
        CalibrationPageValues after;
    };
    // Two kinds of refusal: number and positive answer text that does not parse, and the old value
    // stays; percent and dark answer a number that parsed but lies outside the range, and that
    // number is stored all the same. "1e3" parses, so it leaves 1000 behind with the percent
    // warning.
    const std::string number = "Enter a number.";
    const std::string percent = "Enter a number between 0 and 100.";
    const std::string positive = "Enter a positive integer.";
    const std::string dark = "Enter an integer between 0 and 65535.";
    // The edits are read as bright high, bright low, dark low, dark high, count. With "70000" as
    // dark low, the two bright values are new, dark low is 70000, and dark high and the count
    // still hold 400 and 5. The limits 0 and 65535 themselves pass, as the last row shows by
    // getting as far as the count.
    const Case cases[] = {
        {"30", " 40.5 ", "600", "500", "7", {}, {30.0f, 40.5f, 600, 500, "", 7}},
        // 1025 no number: nothing is read, the value keeps its contents.
        {"abc", "40", "600", "500", "7", {number}, before},
        {"", "40", "600", "500", "7", {number}, before},
        {"nan", "40", "600", "500", "7", {number}, before},
        // Out of range: the typed number is taken, reading stops there.
        {"150", "40", "600", "500", "7", {percent}, {150.0f, 20.0f, 400, 300, "", 5}},
        {"-0.5", "40", "600", "500", "7", {percent}, {-0.5f, 20.0f, 400, 300, "", 5}},
        {"30", "1e3", "600", "500", "7", {percent}, {30.0f, 1000.0f, 400, 300, "", 5}},
        // 1028 (dark low) is read before 1027 (dark high).
        {"30", "40", "600", "-1", "7", {positive}, {30.0f, 40.0f, 400, 300, "", 5}},
        {"30", "40", "600", "70000", "7", {dark}, {30.0f, 40.0f, 400, 70000, "", 5}},
        {"30", "40", "12x", "500", "7", {positive}, {30.0f, 40.0f, 400, 500, "", 5}},
        {"30", "40", "65536", "500", "7", {dark}, {30.0f, 40.0f, 65536, 500, "", 5}},
        {"30", "40", "99999999999", "500", "7", {positive}, {30.0f, 40.0f, 400, 500, "", 5}},
        {"30", "40", "65535", "0", "x", {positive}, {30.0f, 40.0f, 65535, 0, "", 5}},
    };
    for (const Case& c : cases) {
        // commands_ lives through the whole loop and keeps what an earlier row left in its values,
        // so each row first reads a valid set back in. Without it, "keeps its contents" would be
        // compared with the previous row's leftovers.
        setTexts("10", "20", "400", "300", "5");
        ASSERT_TRUE(commands_.readPageValues());
        ASSERT_EQ(commands_.pageValues(), before);
        // Boxes add up over the loop; cleared here, boxTexts() holds just what this row raises.
        messages_.clearRecords();

        setTexts(c.high, c.low, c.darkHigh, c.darkLow, c.count);
        // The return value is the go-ahead for callers: true when all edits were read, false as
        // soon as one warned.
        EXPECT_EQ(commands_.readPageValues(), c.warnings.empty()) << c.high << "/" << c.darkLow;
        EXPECT_EQ(messages_.boxTexts(), c.warnings) << c.high << "/" << c.low << "/" << c.darkHigh << "/" << c.darkLow;
        EXPECT_EQ(commands_.pageValues(), c.after) << c.high << "/" << c.low << "/" << c.darkHigh << "/" << c.darkLow;
    }
}

TEST_F(CalibrationCommandsTest, DataExchangeWarningsAreThePlatformsWarnings) {
    messages_.setApplicationTitle("Ostrel Master");
    // Just the first edit is bad. Reading ends at it, so exactly one box is expected.
    setTexts("x", "25", "900", "900");
    commands_.readPageValues();
    const auto boxes = messages_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Ostrel Master");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Warning);
}

TEST_F(CalibrationCommandsTest, DataExchangeReadsTheSelectedEntry) {
    // Index -1 appends. The second name therefore lands at row 1, the row selected below;
    // inserting at the front would put BRIGHT_00100.raw there.
    page_.insertItem(cal(CalibrationId::BrightList), -1, "BRIGHT_00100.raw");
    page_.insertItem(cal(CalibrationId::BrightList), -1, "BRIGHT_00200.raw");
    selectEntry(1);
    setTexts("25", "25", "900", "900");
    ASSERT_TRUE(commands_.readPageValues());
    EXPECT_EQ(commands_.pageValues().selectedEntry, "BRIGHT_00200.raw");
}

// ---------------------------------------------------------------------------------------------------------
// Get Bright and Get Dark

const std::vector<std::string> kCaptureCalls = {
    "changeToGateMode",     "changeToGateTimingValue", "changeToGateTiming", "changeToReadyTiming", "changeToELTiming",
    "changeToChargeTiming", "changeToIRCustom",        "setConfig",          "setReadyCommand",
};

// Reduces the recorded link traffic to the names of the calls a capture makes to set up the panel,
// in the order sent, so it can be compared with kCaptureCalls as a whole. A missing, extra or
// reordered call fails the comparison.
std::vector<std::string> encodingCalls(const FakeLinkApi& link) {
    std::vector<std::string> names;
    for (const LinkCall& c : link.calls()) {
        // Decoding conversions show words; what a capture sends is encoded (OSTREL_ENCODE).
        const bool decoding = std::visit(
            [](const auto& args) {
                // Resolved at compile time for each call type. A type with both word and fields is
                // a conversion that runs in either direction, and word tells which; a type lacking
                // one of them, having no direction, is kept.
                if constexpr (requires {
                                  args.word;
                                  args.fields;
                              }) {
                    return args.word != OSTREL_ENCODE;
                } else {
                    return false;
                }
            },
            c);
        if (!decoding) {
            names.emplace_back(nameOf(c));
        }
    }
    return names;
}

TEST_F(CalibrationCommandsTest, GetBrightWithAPanelArmsABrightCapture) {
    state_.unitId = 3;
    // Checked beforehand so that finding it cleared afterwards proves getBright() cleared it. The
    // dark capture does the reverse and leaves it checked.
    acquisition_.setChecked(id(AcquisitionId::F6), true);
    commands_.getBright();

    EXPECT_EQ(encodingCalls(link_), kCaptureCalls);
    const auto config = link_.callsOf<call::SetConfig>();
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].unit, 3);
    // Bit 0x40 of the option separates the two captures: clear for bright, set for dark. The
    // sequence of calls is the same for both.
    EXPECT_EQ(config[0].option & 0x40, 0u);
    EXPECT_EQ(link_.callsOf<call::SetReadyCommand>()[0].unit, 3);
    EXPECT_FALSE(acquisition_.isChecked(id(AcquisitionId::F6)));
    EXPECT_EQ(state_.captureMode, CaptureMode::Bright);
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Get Bright!"});
    // The pressed button stays enabled while the other capture and BPM Generate are locked, so a
    // second press can reach the command and must be refused there.
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::GetBright)));
    EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::BpmGenerate)));

    // Pressed again while pending: one exposure per press, so nothing is sent and nothing changes.
    link_.clear();
    commands_.getBright();
    commands_.getDark();
    EXPECT_TRUE(link_.calls().empty());
    // Still the single row of the first press: a refused press is not logged either.
    EXPECT_EQ(log_.lines().size(), 1u);
    EXPECT_EQ(state_.captureMode, CaptureMode::Bright);
}

// Without a panel neither capture sends anything; each says so once, in a box and a log row.
TEST_F(CalibrationCommandsTest, CapturesWithoutAPanelSendNothingAndSaySo) {
    // The member pointer lets both commands run through the same checks; they differ in the
    // message alone.
    struct Case {
        const char* name;
        void (CalibrationCommands::*command)();
        std::string text;
    };
    const Case cases[] = {
        {"GetBright", &CalibrationCommands::getBright,
         "Get Bright: the panel is not connected, so nothing was sent. Press Connect on the Setting page, then Get "
         "Bright again."},
        {"GetDark", &CalibrationCommands::getDark,
         "Get Dark: the panel is not connected, so nothing was sent. Press Connect on the Setting page, then Get Dark "
         "again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 means no panel is connected. The capture mode is set to a value neither command uses,
        // so a command that changed it before checking the panel would be noticed.
        state_.unitId = -1;
        state_.captureMode = CaptureMode::Initialisation;
        messages_.clearRecords();
        // The log is not cleared between rows, so the new row is counted from here.
        const std::size_t rows = log_.lines().size();
        (commands_.*c.command)();

        EXPECT_TRUE(link_.calls().empty());
        EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{c.text});
        ASSERT_EQ(log_.lines().size(), rows + 1);
        EXPECT_EQ(log_.lines().back(), c.text);
        EXPECT_EQ(state_.captureMode, CaptureMode::Initialisation);
        EXPECT_FALSE(state_.exposure.armed());
        EXPECT_FALSE(acquisition_.isChecked(id(AcquisitionId::F6)));
        // No button may be locked: nothing was armed, so no frame would arrive to end the lock,
        // and the operator has to be able to press again after connecting.
        for (CalibrationId button : {CalibrationId::GetBright, CalibrationId::GetDark, CalibrationId::BpmGenerate}) {
            EXPECT_TRUE(page_.isEnabled(cal(button)));
        }
    }
}

TEST_F(CalibrationCommandsTest, GetDarkWithAPanelArmsADarkCaptureWithOptionBit6) {
    // Unit 0 is a valid panel. A test for "greater than zero" in the command would wrongly take it
    // for no panel.
    state_.unitId = 0;
    commands_.getDark();

    EXPECT_EQ(encodingCalls(link_), kCaptureCalls);
    EXPECT_EQ(link_.callsOf<call::SetConfig>()[0].option & 0x40, 0x40u);
    EXPECT_TRUE(acquisition_.isChecked(id(AcquisitionId::F6)));
    EXPECT_EQ(state_.captureMode, CaptureMode::Dark);
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Get Dark!"});
    EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::GetBright)));
    EXPECT_TRUE(page_.isEnabled(cal(CalibrationId::GetDark)));
    EXPECT_FALSE(page_.isEnabled(cal(CalibrationId::BpmGenerate)));
}

// ---------------------------------------------------------------------------------------------------------
// Delete selected Bright file

class DeleteTest : public CalibrationCommandsTest {
protected:
    // Three names are listed but two files exist, so deletion can be tried with and without a file
    // behind the entry. The files come first because initialisePage() is what loads the list file
    // into the list box; the assertion stops a test from working on an incomplete list.
    void SetUp() override {
        writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\nBRIGHT_00200.raw\nBRIGHT_00300.raw\n");
        writeText(folder() / "BRIGHT_00100.raw", "one");
        writeText(folder() / "BRIGHT_00300.raw", "three");  // BRIGHT_00200.raw is gone already
        commands_.initialisePage();
        ASSERT_EQ(shownList().size(), 3u);
    }
};

TEST_F(DeleteTest, WithoutASelectionNothingHappens) {
    const std::string listBefore = listFileText();
    commands_.deleteSelectedBrightFile();
    EXPECT_EQ(shownList().size(), 3u);
    EXPECT_EQ(listFileText(), listBefore);
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_00100.raw"));
}

TEST_F(DeleteTest, TheSelectedEntryGoesWithItsFileOrWithoutOne) {
    // After the first deletion the rows move up, so selecting row 0 again below picks
    // BRIGHT_00200.raw, the entry whose file is absent.
    selectEntry(0);
    commands_.deleteSelectedBrightFile();
    EXPECT_FALSE(fs::exists(folder() / "BRIGHT_00100.raw"));
    EXPECT_EQ(shownList(), (std::vector<std::string>{"BRIGHT_00200.raw", "BRIGHT_00300.raw"}));
    EXPECT_EQ(listFileText(), "BRIGHT_00200.raw\nBRIGHT_00300.raw\n");

    // Its file no longer exists: the entry goes all the same.
    selectEntry(0);
    commands_.deleteSelectedBrightFile();
    EXPECT_EQ(shownList(), std::vector<std::string>{"BRIGHT_00300.raw"});
    EXPECT_EQ(listFileText(), "BRIGHT_00300.raw\n");
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_00300.raw"));
    // A missing file is not treated as an error: it gets a log row with its own wording, but no
    // box.
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{
                  "Deleted C:\\DR_DATA\\Calibration_data\\BRIGHT_00100.raw",
                  "C:\\DR_DATA\\Calibration_data\\BRIGHT_00200.raw was not there; it is no longer listed."}));
}

TEST_F(DeleteTest, AShownNameThatIsNoPlainFileNameTouchesNoFile) {
    // Files a crafted name would reach from the calibration folder.
    writeText(dataFolder() / "victim.raw", "keep");
    // The files sit above the calibration folder, where a name with a parent step or a leading
    // slash could lead if it were simply joined to the folder path.
    writeText(drive_.path() / "victim.raw", "keep");
    for (const std::string name : {"..\\victim.raw", "../../victim.raw", "/victim.raw"}) {
        // The name is put straight into the list box, past the filtering done when the list file
        // is loaded, so the check inside the delete command itself is what is exercised.
        page_.insertItem(cal(CalibrationId::BrightList), 0, name);
        selectEntry(0);
        commands_.deleteSelectedBrightFile();
        EXPECT_TRUE(fs::exists(dataFolder() / "victim.raw")) << name;
        EXPECT_TRUE(fs::exists(drive_.path() / "victim.raw")) << name;
        // Back from four rows to three: the refused name is dropped from the list although no file
        // is touched, so the next name starts from the same list.
        EXPECT_EQ(shownList().size(), 3u) << name;
    }
    // Rewriting the list after such a deletion must leave the three proper names in their order.
    EXPECT_EQ(listFileText(), "BRIGHT_00100.raw\nBRIGHT_00200.raw\nBRIGHT_00300.raw\n");
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_00100.raw"));
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_00300.raw"));
}

TEST_F(CalibrationCommandsTest, ANonPlainNameInTheListFileNeverReachesTheList) {
    writeText(dataFolder() / "victim.raw", "keep");
    // A space separates names just as a line break does, so this one line holds two entries. The
    // first is dropped on loading and the second is kept.
    writeText(folder() / "Bright_List.txt", "..\\victim.raw BRIGHT_00100.raw\n");
    commands_.initialisePage();
    EXPECT_EQ(shownList(), std::vector<std::string>{"BRIGHT_00100.raw"});
    selectEntry(0);
    commands_.deleteSelectedBrightFile();
    // BRIGHT_00100.raw has no file here, and the last entry still goes, leaving an empty list.
    EXPECT_TRUE(shownList().empty());
    EXPECT_TRUE(fs::exists(dataFolder() / "victim.raw"));
}

// ---------------------------------------------------------------------------------------------------------
// Brightness and contrast

TEST_F(CalibrationCommandsTest, TrackbarReleasesSetTheValueShowItAndRebuildWithoutTheTimeLabel) {
    // The control's value is set first and the release handler then called, as on the page: the
    // handler reads the position from the control, stores it in the model, writes it to the text
    // beside it, then builds and paints.
    page_.setValue(cal(CalibrationId::BrightControl), -500);
    commands_.brightControlReleased();
    EXPECT_EQ(state_.model.displayAdjustments(), (DisplayAdjustments{-500, 0}));
    EXPECT_EQ(page_.text(cal(CalibrationId::BrightText)), "-500");
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 0", "paint"}));

    display_.calls.clear();
    // Contrast is 0 already, so the release changes nothing in the model. The stale "77" shows
    // that the text is rewritten anyway, and the display is rebuilt as well: this command does not
    // compare old and new values.
    page_.setValue(cal(CalibrationId::ContrastControl), 0);
    page_.setText(cal(CalibrationId::ContrastText), "77");
    commands_.contrastControlReleased();
    EXPECT_EQ(state_.model.displayAdjustments(), (DisplayAdjustments{-500, 0}));
    EXPECT_EQ(page_.text(cal(CalibrationId::ContrastText)), "0");
    EXPECT_EQ(display_.calls, (std::vector<std::string>{"build 255 0", "paint"}));

    page_.setValue(cal(CalibrationId::ContrastControl), 100);
    commands_.contrastControlReleased();
    // Each release writes its own half of the adjustments. Brightness keeps -500 in the model and
    // in its text while contrast moves to 100.
    EXPECT_EQ(state_.model.displayAdjustments(), (DisplayAdjustments{-500, 100}));
    EXPECT_EQ(page_.text(cal(CalibrationId::BrightText)), "-500");
}

// ---------------------------------------------------------------------------------------------------------
// Save BMP

TEST_F(CalibrationCommandsTest, SaveBmpNamesTheFileWithOneBmpEnding) {
    // Gives each picture row its own grey level: 3072 pixels of 3 bytes are 9216 bytes, so i /
    // 9216 is the row number, cut to 8 bits (row 256 is 0 again). Rows written in reverse order
    // would fail the byte comparison below.
    for (std::size_t i = 0; i < displayFrame_.size(); i += 3) {
        displayFrame_[i] = displayFrame_[i + 1] = displayFrame_[i + 2] = static_cast<std::uint8_t>(i / 9216);
    }
    const fs::path pics = drive_.path() / "pic";
    fs::create_directories(pics);
    struct Case {
        std::string chosen;
        std::string saved;
    };
    // The ending is added unless the name already ends in lower-case ".bmp". The comparison is
    // case-sensitive, hence "X.BMP.bmp". The first two rows lead to the same file, so the second
    // save also covers writing over an existing one.
    const Case cases[] = {
        {"shot", "shot.bmp"},
        {"shot.bmp", "shot.bmp"},
        {"lamp", "lamp.bmp"},
        {"X.BMP", "X.BMP.bmp"},
    };
    for (const Case& c : cases) {
        messages_.queueSaveFileAnswer((pics / c.chosen).string());
        commands_.SaveDisplayBmp();
        const fs::path saved = pics / c.saved;
        EXPECT_EQ(page_.text(cal(CalibrationId::BmpPath)), saved.string()) << c.chosen;
        EXPECT_EQ(log_.lines().back(), "BMP written: " + saved.string()) << c.chosen;
        ASSERT_TRUE(fs::exists(saved)) << c.chosen;
        const std::string bytes = readText(saved);
        // 54 header bytes plus 9437184 pixels of 3 bytes: 54 + 28311552 = 28311606.
        ASSERT_EQ(bytes.size(), 28'311'606u);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        // The pixel data starts right behind the 14-byte file header and the 40-byte info header,
        // and is the display buffer byte for byte, with no reordering of rows or colours.
        EXPECT_EQ(bytes.compare(54, std::string::npos, reinterpret_cast<const char*>(displayFrame_.data()),
                                displayFrame_.size()),
                  0);
    }
    // The names a wrong suffix rule would produce: a doubled ending, or an upper-case one taken as
    // good enough.
    EXPECT_FALSE(fs::exists(pics / "shot.bmp.bmp"));
    EXPECT_FALSE(fs::exists(pics / "X.BMP"));

    const auto requests = messages_.saveFileRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].filterLabel, "Save files(*.bmp)");
    EXPECT_EQ(requests[0].filterPattern, "*.bmp");
    // With no default suffix the dialog returns the name as typed, and the command alone decides
    // about the ending.
    EXPECT_EQ(requests[0].defaultSuffix, "");
    EXPECT_TRUE(requests[0].confirmOverwrite);
    // The console's current folder is the root of drive C.
    EXPECT_EQ(requests[0].proposedPath, (drive_.path() / "C" / "*.bmp").string());
    // One log row per save, four in all.
    EXPECT_EQ(log_.lines().size(), 4u);
}

TEST_F(CalibrationCommandsTest, SaveBmpCancelledWritesNothing) {
    page_.setText(cal(CalibrationId::BmpPath), "/earlier/picture.bmp");
    // No value stands for a dialog closed without a choice, which is different from an empty path.
    messages_.queueSaveFileAnswer(std::nullopt);
    commands_.SaveDisplayBmp();
    // The edit is written after a successful save, not when the dialog opens, so a cancel keeps
    // the earlier path.
    EXPECT_EQ(page_.text(cal(CalibrationId::BmpPath)), "/earlier/picture.bmp");
    EXPECT_EQ(messages_.saveFileRequests().size(), 1u);
    EXPECT_TRUE(log_.lines().empty());
}

// The path is logged in the drive form when it is on a drive; a file that cannot be written is said so, and edit
// 1035 keeps naming the last file written.
TEST_F(CalibrationCommandsTest, SaveBmpLogsThePathWrittenOrTheFailure) {
    fs::create_directories(drive_.path() / "C" / "pic");
    writeText(drive_.path() / "C" / "notes.txt", "not a folder");  // unwritable below it, also for root
    page_.setText(cal(CalibrationId::BmpPath), "C:\\earlier.bmp");
    struct Case {
        fs::path chosen;
        std::string row;
        bool written;
    };
    // The order matters: the successful save comes first, so the two failures after it must leave
    // its path in the edit rather than the starting text.
    const Case cases[] = {
        {drive_.path() / "C" / "pic" / "shot", "BMP written: C:\\pic\\shot.bmp", true},
        {drive_.path() / "C" / "no-such-folder" / "shot", "C:\\no-such-folder\\shot.bmp Can`t write file.", false},
        {drive_.path() / "C" / "notes.txt" / "shot", "C:\\notes.txt\\shot.bmp Can`t write file.", false},
    };
    // What the edit has to show after each row; it moves on only when a file was written.
    std::string lastWritten = "C:\\earlier.bmp";
    for (const Case& c : cases) {
        log_.clear();
        messages_.clearRecords();
        messages_.queueSaveFileAnswer(c.chosen.string());
        commands_.SaveDisplayBmp();
        EXPECT_EQ(log_.lines(), std::vector<std::string>{c.row}) << c.chosen;
        // A failure appears in a box with the same words as the log row. A success is logged
        // without a box.
        EXPECT_EQ(messages_.boxTexts(), c.written ? std::vector<std::string>{} : std::vector<std::string>{c.row})
            << c.chosen;
        EXPECT_EQ(fs::exists(c.chosen.string() + ".bmp"), c.written) << c.chosen;
        if (c.written) {
            lastWritten = "C:\\pic\\shot.bmp";
        }
        EXPECT_EQ(page_.text(cal(CalibrationId::BmpPath)), lastWritten) << c.chosen;
    }
    // The command does not create missing folders on the way to the chosen file, and the plain
    // file used as a folder keeps its contents.
    EXPECT_FALSE(fs::exists(drive_.path() / "C" / "no-such-folder"));
    EXPECT_EQ(readText(drive_.path() / "C" / "notes.txt"), "not a folder");
}

// ---------------------------------------------------------------------------------------------------------
// BPM Generate

class BpmGenerateTest : public CalibrationCommandsTest {
protected:
    // Row 1000, column 1000, as an index in pixels. Frame files hold 16-bit pixels, so the byte
    // offset is twice this.
    static constexpr std::size_t kPixel = std::size_t{1000} * kFrameWidth + 1000;  // interior

    // Builds a flat bright frame of 8000 with one pixel at 12000 and a flat dark frame of 1000.
    // Pixels are stored low byte first: 12000 is 0x2EE0, so 0xE0 goes to the even offset and 0x2E
    // to the odd one. The files must be in place before initialisePage(), which reads the list and
    // the file states; it also fills in the thresholds the tests rely on.
    void SetUp() override {
        std::vector<std::uint8_t> bright = flatFrameBytes(8000);
        bright[2 * kPixel] = 12000 & 0xFF;
        bright[2 * kPixel + 1] = 12000 >> 8;
        writeBytes(folder() / "BRIGHT_08000.raw", bright);
        writeBytes(folder() / "DARK.raw", flatFrameBytes(1000));
        writeText(folder() / "Bright_List.txt", "BRIGHT_08000.raw\n");
        commands_.initialisePage();
        commands_.setBusyIndicator([this](bool busy) { busySteps_.push_back(busy); });
    }
    // Reads one 16-bit map entry, low byte first. A map of the wrong size gives 0xFFFF, which is
    // neither the 0 nor the 1 the tests expect, so they fail instead of reading past the end. The
    // casts to an unsigned byte stop a char of 0x80 or more from being sign-extended into the
    // other half.
    std::uint16_t mapEntry(std::size_t pixel) const {
        const std::string map = readText(folder() / "BPM.raw");
        return map.size() == kRawFrameBytes
                   ? static_cast<std::uint16_t>(static_cast<std::uint8_t>(map[2 * pixel]) |
                                                static_cast<std::uint8_t>(map[2 * pixel + 1]) << 8)
                   : 0xFFFF;
    }
    // Records each call of the busy indicator in order, so that a missing "off" or a doubled "on"
    // is visible.
    std::vector<bool> busySteps_;
};

TEST_F(BpmGenerateTest, UsesTheExchangedThresholdsAndShowsTheResult) {
    EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "No Exist");
    commands_.GenerateBadPixelMap();
    // The bright high threshold is 25 percent: 8000 x 1.25 = 10000, and 12000 lies above it.
    EXPECT_EQ(mapEntry(kPixel), 1) << "12000 > 8000 x 1.25";
    EXPECT_EQ(mapEntry(kPixel + 1), 0);
    // The five seam rows and the one bright pixel.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"BPM Generated!!", "Bad pixels marked: 15361 of 9437184"}));
    EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "EXIST");
    EXPECT_EQ(page_.text(cal(CalibrationId::DarkStatus)), "EXIST");
    EXPECT_EQ(busySteps_, (std::vector<bool>{true, false}));

    // A wider bright margin leaves the pixel alone.
    page_.setText(cal(CalibrationId::BrightHigh), "60");
    commands_.GenerateBadPixelMap();
    // At 60 percent the limit is 12800. The entry changes from 1 to 0, so the second run read the
    // edit again and replaced the first map.
    EXPECT_EQ(mapEntry(kPixel), 0) << "12000 < 8000 x 1.6";
}

// A threshold the data exchange warns about stops the command: the map of the values before it would be wrong.
TEST_F(BpmGenerateTest, AThresholdWarningStopsTheCommand) {
    struct Case {
        CalibrationId edit;
        const char* text;
        const char* warning;
    };
    const Case cases[] = {
        {CalibrationId::BrightHigh, "abc", "Enter a number."},
        {CalibrationId::BrightHigh, "150", "Enter a number between 0 and 100."},
        {CalibrationId::BrightLow, "abc", "Enter a number."},
        {CalibrationId::BrightLow, "150", "Enter a number between 0 and 100."},
        {CalibrationId::DarkHigh, "-1", "Enter a positive integer."},
        {CalibrationId::DarkLow, "70000", "Enter an integer between 0 and 65535."},
    };
    for (const Case& c : cases) {
        // Kept and put back at the end of the row, so just one edit is bad at a time and the
        // expected warning can come from no other.
        const std::string before = page_.text(cal(c.edit));
        page_.setText(cal(c.edit), c.text);
        messages_.clearRecords();
        log_.clear();
        busySteps_.clear();
        commands_.GenerateBadPixelMap();
        EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{c.warning}) << c.text;
        EXPECT_FALSE(fs::exists(folder() / "BPM.raw")) << c.text;
        EXPECT_TRUE(log_.lines().empty()) << c.text;
        // The exchange comes before the busy indicator is switched on, so a refused threshold
        // never shows the page as busy.
        EXPECT_TRUE(busySteps_.empty()) << c.text;
        EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "No Exist") << c.text;
        page_.setText(cal(c.edit), before);
    }
    // Put right, the map is built.
    commands_.GenerateBadPixelMap();
    EXPECT_EQ(mapEntry(kPixel), 1);
    EXPECT_EQ(log_.lines().front(), "BPM Generated!!");
}

TEST_F(BpmGenerateTest, AMissingDarkFrameIsShownAndLoggedAndNoMapIsWritten) {
    fs::remove(folder() / "DARK.raw");
    commands_.GenerateBadPixelMap();
    const std::string text = "C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t find file.";
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{text});
    EXPECT_EQ(log_.lines(), std::vector<std::string>{text});
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
    EXPECT_EQ(page_.text(cal(CalibrationId::BpmStatus)), "No Exist");
    // The indicator goes off on the failing path too; otherwise the page would stay busy after the
    // box.
    EXPECT_EQ(busySteps_, (std::vector<bool>{true, false}));
}

TEST_F(CalibrationCommandsTest, BpmGenerateWithAnEmptyListReadsAndWritesNothing) {
    commands_.initialisePage();
    // The dark frame is present, so the empty list is the one thing that can stop the command
    // here. It ends without a box or a log row.
    writeBytes(folder() / "DARK.raw", flatFrameBytes(1000));
    commands_.GenerateBadPixelMap();
    EXPECT_FALSE(fs::exists(folder() / "BPM.raw"));
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
}  // namespace ostrel::test
