/*
 * Checks what calibration storage leaves on disk and in memory for bright frames and their list,
 * the dark frame, the presence status and the default settings file. A test arranges real files
 * through the fixture's folder, calls the store with a drive-form path, then compares the files,
 * the BrightList, the log rows and the message boxes. The BrightList carries state from call to
 * call: loading adds to it, storing and deleting change it, and saving writes it back. A failed
 * load of an existing read-only list also leaves a mark that blocks later saves, so the order of
 * load, change and save matters.
 */
#include "calibration_store.h"
#include "file_size_limit.h"
#include "text_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "bright_level.h"
#include "calibration_fixture.h"
#include "setting_file.h"

namespace ostrel::calibration::test {
namespace {

using ostrel::test::readText;
using ostrel::test::writeText;

// The two constants differ in the letter case of the file name: this one spells Bright_List.txt,
// the capture's spells BRIGHT_List.txt. On a case-sensitive disk those are two names, so the
// lookup has to treat them as one.
const std::string kListPath = calibrationPath(kCalibrationFolder, kBrightListFileName);
const std::string kCaptureListPath = calibrationPath(kCalibrationFolder, kBrightListCaptureFileName);

using ostrel::test::FileSizeLimit;

using BrightListFile = CalibrationFolderTest;

// The loader splits at white space, not at line ends, and the list keeps its entries in ascending
// order whatever the order in the file. Saving puts a single name on a line and ends the last one
// with a newline too, so a load followed by a save normalises the file.
TEST_F(BrightListFile, NamesOnOneLineLoadAsTwoAndSaveAsTwoLines) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00200.raw BRIGHT_00100.raw");
    BrightList list;
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"BRIGHT_00100.raw", "BRIGHT_00200.raw"}));
    ASSERT_TRUE(SaveBrightList(list, services_, kListPath));
    EXPECT_EQ(readText(folder() / "Bright_List.txt"), "BRIGHT_00100.raw\nBRIGHT_00200.raw\n");

    // The carriage returns must not stick to the names, and the blank last line must not become an
    // empty entry. Either fault would make this list differ from the first one.
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\r\nBRIGHT_00200.raw\r\n\r\n");
    BrightList fromCrLf;
    ASSERT_TRUE(LoadBrightList(fromCrLf, services_, kListPath));
    EXPECT_EQ(fromCrLf.entries(), list.entries());
}

// Loading appends and does not drop duplicates: one entry in memory plus the same name in the file
// gives two. A caller that wants just the file's content has to clear the list first.
TEST_F(BrightListFile, LoadAddsToWhatIsListed) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_00100.raw\n");
    BrightList list;
    list.add("BRIGHT_00100.raw");
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    EXPECT_EQ(list.size(), 2u);
}

// A false return means that the entries from before the call are still there. A folder under the
// list's name fails in the same way as a missing file, although something of that name exists.
TEST_F(BrightListFile, UnopenableFileLeavesTheListAlone) {
    BrightList list;
    list.add("BRIGHT_00700.raw");
    EXPECT_FALSE(LoadBrightList(list, services_, kListPath)) << "missing";
    fs::create_directory(folder() / "Bright_List.txt");
    EXPECT_FALSE(LoadBrightList(list, services_, kListPath)) << "a folder";
    EXPECT_EQ(list.entries(), std::vector<std::string>{"BRIGHT_00700.raw"});
}

// A list file the loader cannot read (read-only by its mode bits, whoever runs the console) loads nothing, and
// the list that misses its entries never goes over it: a bright capture stores its frame, leaves the list file as
// it was and says that the new frame is not listed; a delete does not rewrite it either. Once the file reads
// again, the list is whole and written as before.
TEST_F(BrightListFile, AListFileThatWasNotReadIsNeverRewritten) {
    const fs::path file = folder() / "Bright_List.txt";
    const std::string entries = "BRIGHT_00100.raw\nBRIGHT_02000.raw\n";
    writeText(file, entries);
    // Taking away the write bits is enough for the loader to refuse the file, even though it could
    // still be opened for reading.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    BrightList list;
    EXPECT_FALSE(LoadBrightList(list, services_, kListPath));
    EXPECT_TRUE(list.empty());
    // This mark tells an empty list that was not read from one that is really empty. Without it
    // the next save would replace two entries with whatever had been added since.
    EXPECT_TRUE(list.fileUnread());

    // The frame and the list are separate results: the frame goes to its own file and succeeds,
    // while the list write is refused because of the mark.
    const BrightStoreResult stored = StoreBrightFrame(list, flatFrame(5000), services_);
    EXPECT_TRUE(stored.frameWritten);
    EXPECT_FALSE(stored.listWritten);
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_05000.raw"));
    EXPECT_EQ(readText(file), entries);
    // Unchanged text alone would not rule out a rewrite with the same content. The mode bits show
    // that the file was not swapped for a new one with other permissions.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
    const std::string notListed =
        "BRIGHT_05000.raw is stored but not listed: " + kCaptureListPath + " was not rewritten.";
    // The rows follow the order of the work: frame saved, list refused with its reason, then the
    // consequence for the new frame. Only that last row is also shown in a message box.
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw",
                                        kCaptureListPath + " was not rewritten: it is read-only or could not be read "
                                                           "when the list was loaded, and rewriting it would lose its "
                                                           "entries.",
                                        notListed}));
    EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{notListed});

    // The list holds just the frame stored above, so index 0 is BRIGHT_05000.raw. It leaves the
    // list in memory, and the file with its two older entries stays as it was.
    EXPECT_TRUE(deleteBrightFile(list, 0, services_).removed);
    EXPECT_EQ(readText(file), entries);

    // Readable and writable again: the next load (every corrected frame reloads the list) makes the list whole.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Loading appends, so the list is emptied first. After the successful load the mark is gone
    // and saving is allowed again.
    list.clear();
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    EXPECT_FALSE(list.fileUnread());
    list.add("BRIGHT_05000.raw");
    EXPECT_TRUE(SaveBrightList(list, services_, kListPath));
    // 05000 sorts after 02000, which is why the expected text is simply the old content with one
    // more line.
    EXPECT_EQ(readText(file), entries + "BRIGHT_05000.raw\n");
}

// Made read-only after the list was read: the writer refuses the file and the log says why.
TEST_F(BrightListFile, AFileMadeReadOnlyAfterLoadingIsNotReplaced) {
    const fs::path file = folder() / "Bright_List.txt";
    writeText(file, "BRIGHT_00100.raw\n");
    BrightList list;
    // This load succeeds, so the list carries no unread mark. The refusal below therefore has to
    // come from a check of the file's mode bits at the time of saving, and it has its own log
    // text.
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    fs::permissions(file, fs::perms::owner_read);
    list.add("BRIGHT_00200.raw");
    EXPECT_FALSE(SaveBrightList(list, services_, kListPath));
    EXPECT_EQ(readText(file), "BRIGHT_00100.raw\n");
    EXPECT_EQ(log_.lines(), std::vector<std::string>{kListPath + " is read-only; it was not replaced."});
}

// Both spellings name one file: the capture's spelling writes into an existing list file of the other spelling,
// a new file is made once, and with two files on disk both spellings still agree on one of them.
TEST_F(BrightListFile, BothSpellingsAreOneFile) {
    BrightList list;
    list.add("BRIGHT_00100.raw");
    // No list file exists under either spelling yet, so the file gets the name exactly as the path
    // gives it.
    ASSERT_TRUE(SaveBrightList(list, services_, kCaptureListPath));
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"BRIGHT_List.txt"}) << "created as written";
    list.add("BRIGHT_00200.raw");
    ASSERT_TRUE(SaveBrightList(list, services_, kListPath));
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"BRIGHT_List.txt"}) << "the other spelling reuses it";
    BrightList loaded;
    ASSERT_TRUE(LoadBrightList(loaded, services_, kListPath));
    EXPECT_EQ(loaded.size(), 2u);

    // This second file holds a different entry, so the comparison in the loop shows which file was
    // read. Both paths must still lead to BRIGHT_List.txt with its two entries, even the path that
    // spells Bright_List.txt exactly. If each path took its exact match, captures and the rest of
    // the program would work on different lists.
    writeText(folder() / "Bright_List.txt", "BRIGHT_00900.raw\n");
    for (const std::string& path : {kListPath, kCaptureListPath}) {
        BrightList either;
        ASSERT_TRUE(LoadBrightList(either, services_, path));
        EXPECT_EQ(either.entries(), loaded.entries()) << path << " picks the same file";
    }
}

TEST_F(BrightListFile, FolderSpellingIsMatchedToo) {
    // After the rename folder() no longer exists on disk, so the file is addressed through the
    // data folder. The load must find both the folder and the file by a match that ignores letter
    // case.
    fs::rename(folder(), dataFolder() / "CALIBRATION_DATA");
    writeText(dataFolder() / "CALIBRATION_DATA" / "bright_list.TXT", "BRIGHT_00100.raw\n");
    BrightList list;
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    EXPECT_EQ(list.size(), 1u);
}

// Entries are outside input that reaches file paths: only plain names get into the list, so nothing the list
// leads to (delete, bad pixel map, reference loading) leaves the calibration folder.
TEST_F(BrightListFile, NamesThatLeaveTheFolderAreSkipped) {
    // The two victims lie one and two levels above the calibration folder, where the entries
    // ../victim.raw and ../../x would lead if they were joined to its path.
    writeText(dataFolder() / "victim.raw", "keep");
    writeText(root_.path() / "x", "keep");
    const std::string entries[] = {"../victim.raw",        "..", "../../x", "a/b", "a\\b", "..\\victim.raw", "/x", ".",
                                   "\\DR_DATA\\victim.raw"};
    std::string text;
    for (const std::string& e : entries) {
        text += e + "\n";
    }
    // A name is read in pieces of at most 63 characters. The 70 dots and the slash become 63 dots
    // and then 7 dots with the slash, so the check for plain names has to look at the pieces and
    // not at the whole word.
    text += std::string(70, '.') + "/" + "\n";  // splits into 63 dots (plain) and "......./" (refused)
    text += "BRIGHT_00100.raw\n";
    writeText(folder() / "Bright_List.txt", text);

    BrightList list;
    ASSERT_TRUE(LoadBrightList(list, services_, kListPath));
    EXPECT_EQ(list.entries(), (std::vector<std::string>{std::string(63, '.'), "BRIGHT_00100.raw"}));
    // The loop ends because a delete drops its entry even when there is no file behind it, as with
    // the name made of dots. Index 0 is used again since the remaining entries move up.
    while (!list.empty()) {
        deleteBrightFile(list, 0, services_);
    }
    EXPECT_EQ(readText(dataFolder() / "victim.raw"), "keep");
    EXPECT_EQ(readText(root_.path() / "x"), "keep");
    EXPECT_TRUE(fs::is_directory(folder()));
}

using SelectLevel = CalibrationFolderTest;

// Selecting a level replaces the list with the one in the given folder and returns the listed
// level closest to the wanted one. There is no limit on the distance: wanted 0 with just 8000
// listed gives 8000.
TEST_F(SelectLevel, NearestListedLevelOfTheFolder) {
    struct Case {
        std::string listText;  // nullopt-like: "-" means no list file
        int wanted;
        // A list file without a usable entry gives -1, but a missing list file gives 1, so a
        // caller can tell the two apart.
        int level;
    };
    // For levels 1000 and 3000, wanted 2001 is 1001 away from the first and 999 from the second,
    // so 3000 wins; at 1999 it is the other way round. A plain name without a level counts as
    // level 0: for wanted 100, abc.raw is 100 away and BRIGHT_00300.raw 200, so the result is 0.
    const Case cases[] = {
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 2000, 1000},  // a tie keeps the earlier, lower level
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 2001, 3000},
        {"BRIGHT_03000.raw BRIGHT_01000.raw", 1999, 1000},  // list order, not file order
        {"BRIGHT_08000.raw\n", 0, 8000},
        {"BRIGHT_00200.RAW\n", 190, 200},
        {"abc.raw\nBRIGHT_00300.raw\n", 100, 0},
        {"../BRIGHT_00050.raw\nBRIGHT_00300.raw\n", 50, 300},  // a refused entry is not a candidate
        {"", 500, -1},
        {"\r\n \n", 500, -1},
        {"-", 500, 1},
    };
    const fs::path source = root_.path() / "Source";
    fs::create_directory(source);
    for (const Case& c : cases) {
        // Removes the file of the case before, otherwise the case without a list file would read
        // that one. Removing a file that is not there is no error.
        fs::remove(source / "Bright_List.txt");
        if (c.listText != "-") {
            writeText(source / "Bright_List.txt", c.listText);
        }
        BrightList list;
        // An old entry that must be gone afterwards, also in the cases where the folder has no
        // list file or an empty one.
        list.add("BRIGHT_09999.raw");
        EXPECT_EQ(SelectBrightLevel(list, services_, c.wanted, "C:\\Source"), c.level) << c.listText << c.wanted;
        EXPECT_FALSE(list.containsExactly("BRIGHT_09999.raw")) << "the list is replaced";
    }
}

TEST_F(SelectLevel, ReplacesTheListWithTheSourceFolders) {
    writeText(folder() / "Bright_List.txt", "BRIGHT_01000.raw BRIGHT_03000.raw");
    BrightList list;
    list.add("BRIGHT_05000.raw");
    // The wanted 2500 is 1500 away from 1000 and 500 from 3000. The folder is passed with its own
    // trailing backslash, so the joined path has two in a row and must still be found.
    EXPECT_EQ(SelectBrightLevel(list, services_, 2500, std::string(kCalibrationFolder) + "\\"), 3000)
        << "a trailing backslash only doubles the separator";
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"BRIGHT_01000.raw", "BRIGHT_03000.raw"}));
}

using FrameStore = CalibrationFolderTest;

// The level measured from the frame, padded to five digits, makes the file name: 5000 becomes
// BRIGHT_05000.raw. The name is then put in its sorted place, here index 1 behind
// BRIGHT_01000.raw, and the list is saved under the capture's spelling.
TEST_F(FrameStore, BrightFrameIsNamedByItsLevelAndListedOnce) {
    BrightList list;
    list.add("BRIGHT_01000.raw");
    auto frame = flatFrame(5000);
    BrightStoreResult stored = StoreBrightFrame(list, frame, services_);
    EXPECT_EQ(stored.level, 5000);
    EXPECT_EQ(stored.fileName, "BRIGHT_05000.raw");
    EXPECT_TRUE(stored.frameWritten);
    EXPECT_EQ(stored.insertedAt, 1u);
    EXPECT_TRUE(stored.listWritten);
    EXPECT_EQ(fs::file_size(folder() / "BRIGHT_05000.raw"), kRawFrameBytes);
    EXPECT_EQ(readText(folder() / "BRIGHT_List.txt"), "BRIGHT_01000.raw\nBRIGHT_05000.raw\n");

    // The same level again: the file is replaced, the list keeps one entry.
    frame[12345] = 7;
    // One changed pixel leaves the measured level at 5000, so the name is the same while the
    // content differs. That lets the test see that the file was replaced. An empty insertedAt says
    // that the name was already listed.
    stored = StoreBrightFrame(list, frame, services_);
    EXPECT_EQ(stored.fileName, "BRIGHT_05000.raw");
    EXPECT_FALSE(stored.insertedAt.has_value());
    EXPECT_EQ(readFrameFile(folder() / "BRIGHT_05000.raw"), frame);
    EXPECT_EQ(readText(folder() / "BRIGHT_List.txt"), "BRIGHT_01000.raw\nBRIGHT_05000.raw\n");
    // The exact set of names also shows that writing left no helper file behind.
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"BRIGHT_05000.raw", "BRIGHT_List.txt"}));
    EXPECT_TRUE(messages_.boxes().empty());
}

// The log names the file each bright capture wrote, in drive form, and says when it took an older one's place.
TEST_F(FrameStore, BrightFrameRowNamesTheFileAndWhetherItReplacedOne) {
    struct Case {
        const char* name;
        // Puts the folder into the state that the capture finds. It runs after the folder has been
        // emptied, so a case does not see files of an earlier one.
        std::function<void(const fs::path&)> before;
        std::uint16_t level;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"new level",
         [](const fs::path&) {},
         5000,
         {"Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw"}},
        {"same level again",
         [](const fs::path& f) { writeFrameFile(f / "BRIGHT_00700.raw", flatFrame(1)); },
         700,
         {"Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_00700.raw (replaced the frame of this level)"}},
        {"an older file in another letter case",
         [](const fs::path& f) { writeFrameFile(f / "bright_00700.RAW", flatFrame(1)); },
         700,
         {"Bright frame saved as C:\\DR_DATA\\Calibration_data\\BRIGHT_00700.raw (replaced the frame of this level)"}},
        {"a folder of that name: nothing written, nothing replaced",
         [](const fs::path& f) { fs::create_directory(f / "BRIGHT_00700.raw"); },
         700,
         {"C:\\DR_DATA\\Calibration_data\\BRIGHT_00700.raw Can`t write file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        log_.clear();
        c.before(folder());
        // The list starts empty, so replaced cannot come from an entry: it depends on whether a
        // file of that name, in whatever letter case, was on disk before the write.
        BrightList list;
        const BrightStoreResult stored = StoreBrightFrame(list, flatFrame(c.level), services_);
        // The expected flag is taken from the row's text, which ties the two together: a row that
        // speaks of a replaced frame must come with replaced set, and a failed write with it
        // unset.
        EXPECT_EQ(stored.replaced, c.rows.front().find("replaced") != std::string::npos);
        EXPECT_EQ(log_.lines(), c.rows);
    }
}

// A flat frame at 16383, the largest 14-bit value, is measured as level 0. It is still stored and
// named like the others.
TEST_F(FrameStore, SaturatedBrightFrameIsLevelZero) {
    BrightList list;
    auto frame = flatFrame(16383);
    EXPECT_EQ(StoreBrightFrame(list, frame, services_).fileName, "BRIGHT_00000.raw");
    EXPECT_TRUE(fs::exists(folder() / "BRIGHT_00000.raw"));
}

// A write that fails part-way (a full disk) leaves the old frame whole, lists nothing new, and says so in the log.
TEST_F(FrameStore, FailedWriteKeepsTheOldFile) {
    const auto old = flatFrame(1000);
    writeFrameFile(folder() / "DARK.raw", old);
    writeText(folder() / "BRIGHT_List.txt", "BRIGHT_01000.raw\n");
    BrightList list;
    list.add("BRIGHT_01000.raw");
    const auto frame = flatFrame(5000);
    {
        // The limit of 1 MiB is far below the size of a frame, so a write starts and then breaks
        // off. The block keeps the limit to the two stores, one over an existing file and one
        // under a new name.
        FileSizeLimit limit(1 << 20);
        EXPECT_FALSE(StoreDarkFrame(frame, services_).frameWritten);
        const BrightStoreResult bright = StoreBrightFrame(list, frame, services_);
        EXPECT_FALSE(bright.frameWritten);
        EXPECT_FALSE(bright.insertedAt.has_value());
    }
    EXPECT_EQ(readFrameFile(folder() / "DARK.raw"), old);
    EXPECT_FALSE(fs::exists(folder() / "BRIGHT_05000.raw"));
    EXPECT_EQ(list.entries(), std::vector<std::string>{"BRIGHT_01000.raw"});
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"BRIGHT_List.txt", "DARK.raw"})) << "no leftovers";
    // There are two rows, one for each failed frame. The bright capture adds no row about the
    // list, because a frame that was not written is not listed.
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t write file.",
                                        "C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw Can`t write file."}));
}

TEST_F(FrameStore, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    BrightList list;
    list.add("BRIGHT_01000.raw");
    writeText(folder() / "Bright_List.txt", "BRIGHT_01000.raw\n");
    // The folder loses its write bit but the list file keeps its own, so writing in place would
    // still work. That the save fails shows that it needs to create a new file in the folder,
    // which is also what keeps the old content whole on failure.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    list.add("BRIGHT_02000.raw");
    EXPECT_FALSE(SaveBrightList(list, services_, kListPath));
    // The folder is made writable again so that it can be cleaned up after the test.
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(readText(folder() / "Bright_List.txt"), "BRIGHT_01000.raw\n");
    EXPECT_EQ(log_.lines().size(), 1u);
}

// The list follows the frame: without a stored file the name is not added in memory either, so the
// list cannot point to a frame that does not exist.
TEST_F(FrameStore, MissingCalibrationFolderOnlySkipsTheWrite) {
    fs::remove_all(folder());
    BrightList list;
    const auto frame = flatFrame(300);
    const BrightStoreResult stored = StoreBrightFrame(list, frame, services_);
    EXPECT_FALSE(stored.frameWritten);
    EXPECT_FALSE(stored.listWritten);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(fs::exists(folder())) << "the store makes no folder";
}

// The store looks at the folder again after writing and returns the new status. Its first value
// stands for the dark frame, its second for the bad pixel map, which is absent here.
TEST_F(FrameStore, DarkFrameIsStoredAndShownAsPresent) {
    const auto frame = flatFrame(1000);
    const DarkStoreResult stored = StoreDarkFrame(frame, services_);
    EXPECT_TRUE(stored.frameWritten);
    EXPECT_EQ(stored.status, (CalibrationStatus{true, false}));
    EXPECT_EQ(readFrameFile(folder() / "DARK.raw"), frame);
}

using Status = CalibrationFolderTest;

// Unlike the lookup of the list file, this check respects letter case: the extension may be raw or
// RAW, but dark.raw and Bpm.raw do not count. A folder of the right name does not count either.
// The content is not examined, so a file of one byte is reported as present.
TEST_F(Status, ExactNamesOfRegularFilesOnly) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        CalibrationStatus status;
    };
    const Case cases[] = {
        {{}, {}, {false, false}},
        {{"DARK.raw", "BPM.raw"}, {}, {true, true}},
        {{"DARK.RAW", "BPM.RAW"}, {}, {true, true}},
        {{"dark.raw", "Bpm.raw"}, {}, {false, false}},
        {{"dark.raw"}, {"BPM.raw"}, {false, false}},
        {{"BPM.raw"}, {"DARK.raw"}, {false, true}},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder());
        fs::create_directory(folder());
        for (const std::string& f : c.files) {
            writeText(folder() / f, "x");
        }
        for (const std::string& d : c.folders) {
            fs::create_directory(folder() / d);
        }
        EXPECT_EQ(RefreshCalibrationStatus(services_), c.status) << ::testing::PrintToString(c.files);
    }
    fs::remove_all(folder());
    EXPECT_EQ(RefreshCalibrationStatus(services_), (CalibrationStatus{false, false})) << "no folder";
    EXPECT_EQ(statusText(true), "EXIST");
    EXPECT_EQ(statusText(false), "No Exist");
}

using DeleteEntry = CalibrationFolderTest;

TEST_F(DeleteEntry, RemovesFileAndEntryAndRewritesTheList) {
    writeText(folder() / "BRIGHT_01000.raw", "x");
    BrightList list;
    list.add("BRIGHT_01000.raw");
    list.add("BRIGHT_02000.raw");  // its file is already gone
    fs::create_directory(folder() / "BRIGHT_03000.raw");
    list.add("BRIGHT_03000.raw");

    // The list has three entries, so index 3 is the first one past the end. The call must return
    // before it touches the disk, the log or the list file.
    EXPECT_FALSE(deleteBrightFile(list, 3, services_).removed) << "no such entry";
    EXPECT_FALSE(fs::exists(folder() / "Bright_List.txt"));
    EXPECT_TRUE(log_.lines().empty()) << "nothing was done";
    // Index 0 is deleted three times, and as the entries move up this reaches the existing file,
    // the missing file and the folder in turn. The entry goes in all three cases, while
    // fileDeleted is true only where a file was really removed.
    const DeleteResult deleted = deleteBrightFile(list, 0, services_);
    EXPECT_TRUE(deleted.removed);
    EXPECT_TRUE(deleted.fileDeleted);
    EXPECT_FALSE(fs::exists(folder() / "BRIGHT_01000.raw"));
    const DeleteResult missing = deleteBrightFile(list, 0, services_);
    EXPECT_TRUE(missing.listWritten);
    EXPECT_FALSE(missing.fileDeleted);
    const DeleteResult folderEntry = deleteBrightFile(list, 0, services_);
    EXPECT_TRUE(folderEntry.removed);
    EXPECT_FALSE(folderEntry.fileDeleted);
    EXPECT_TRUE(fs::is_directory(folder() / "BRIGHT_03000.raw")) << "a folder is never removed";
    EXPECT_TRUE(list.empty());
    // Deleting the last entry writes an empty list file and does not remove it, so a later load
    // finds a list without entries and not a missing one.
    EXPECT_EQ(readText(folder() / "Bright_List.txt"), "");
    // What became of each file, in drive form.
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{
                  "Deleted C:\\DR_DATA\\Calibration_data\\BRIGHT_01000.raw",
                  "C:\\DR_DATA\\Calibration_data\\BRIGHT_02000.raw was not there; it is no longer listed.",
                  "C:\\DR_DATA\\Calibration_data\\BRIGHT_03000.raw could not be deleted (Is a directory); it is no "
                  "longer listed."}));
}

using SettingFile = CalibrationFolderTest;

// Compares the file byte for byte, with key spellings, indent and line ends. The section line
// takes 17 bytes with its line end, and the eight key lines add 7 bytes of indent and 2 of line
// end each to their text, 221 in all, which makes 238.
TEST_F(SettingFile, NineCrLfLinesOf238Bytes) {
    ASSERT_TRUE(WriteDefaultSettingFile(services_));
    const std::string indent = "\t\t\t\t\t  ";
    const std::string expected =
        "[Ostrel_Config]\r\n" + indent + "GateMode=1073741927\r\n" + indent + "GateTimingValue=10485790\r\n" + indent +
        "GeteTiming=163855560\r\n" + indent + "ReadyTiming=262144200\r\n" + indent + "ELTiming=-2146827288\r\n" +
        indent + "ChargeTiming=263996\r\n" + indent + "IRCustom=65536000\r\n" + indent + "Option=18\r\n";
    EXPECT_EQ(readText(folder() / "Setting.ini"), expected);
    EXPECT_EQ(fs::file_size(folder() / "Setting.ini"), 238u);
    EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(SettingFile, UnwritableFileShowsItsPath) {
    // A folder that occupies the file's name makes the write fail for whichever user runs the
    // test, root included, which permission bits would not do.
    fs::create_directory(folder() / "Setting.ini");
    EXPECT_FALSE(WriteDefaultSettingFile(services_));
    const auto boxes = messages_.boxes();
    // Stops the test when there is no box, since the lines below read the first one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Check Setting.ini\n\nC:\\DR_DATA\\Calibration_data\\Setting.ini");
    EXPECT_EQ(boxes[0].source, platform::CaptionSource::ApplicationTitle);
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Default);
}

}  // namespace
}  // namespace ostrel::calibration::test
