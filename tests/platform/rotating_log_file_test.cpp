// The log file: every line kept in order, a bounded size with a few older files, and failures that are told
// instead of thrown, after which a later line tries again.
#include "rotating_log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempFolder;
using test::writeText;

std::string line(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "row %04d\n", i);  // 9 bytes each
    return text;
}

std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        text += line(i);
    }
    return text;
}

TEST(RotatingLogFile, CreatesItsFoldersAndKeepsEveryLineInOrder) {
    TempFolder temp;
    const fs::path file = temp.path() / "state" / "ostrel-master" / "console.log";
    {
        RotatingLogFile log(file);
        EXPECT_FALSE(fs::exists(file)) << "nothing is made before the first line";
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(log.append(line(i)), "") << i;
        }
        // Each line is in the file when append returns, not in a buffer.
        EXPECT_EQ(readText(file), lines(0, 100));
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A later run appends to what is there.
    RotatingLogFile again(file);
    ASSERT_EQ(again.append(line(100)), "");
    EXPECT_EQ(readText(file), lines(0, 101));
}

// Lines of 9 bytes, a bound of 45: five lines a file. Where each line ends up after n lines, for kept counts.
TEST(RotatingLogFile, RotatesAtItsBoundAndKeepsTheNewestOldFiles) {
    struct Case {
        int oldFiles;
        int written;
        std::vector<std::string> expected;  // console.log, then .1, .2, ... (empty: no such file)
    };
    const Case cases[] = {
        {3, 5, {lines(0, 5), "", "", ""}},           // at the bound exactly: no rotation yet
        {3, 6, {lines(5, 6), lines(0, 5), "", ""}},  // one line past it
        {3, 17, {lines(15, 17), lines(10, 15), lines(5, 10), lines(0, 5)}},
        {3, 23, {lines(20, 23), lines(15, 20), lines(10, 15), lines(5, 10)}},  // the oldest went
        {1, 23, {lines(20, 23), lines(15, 20), "", ""}},
        {0, 23, {lines(20, 23), "", "", ""}},  // nothing kept: the file starts again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("old files " + std::to_string(c.oldFiles) + ", lines " + std::to_string(c.written));
        TempFolder temp;
        const fs::path file = temp.path() / "console.log";
        RotatingLogFile log(file, 45, c.oldFiles);
        for (int i = 0; i < c.written; ++i) {
            ASSERT_EQ(log.append(line(i)), "");
        }
        EXPECT_EQ(readText(file), c.expected[0]);
        for (std::size_t n = 1; n < c.expected.size(); ++n) {
            const fs::path old = log.oldFile(static_cast<int>(n));
            EXPECT_EQ(fs::exists(old), !c.expected[n].empty()) << old;
            EXPECT_EQ(readText(old), c.expected[n]) << old;
        }
        EXPECT_FALSE(fs::exists(log.oldFile(4)));
    }
}

// A file that another run left near its bound is rotated on its real size.
TEST(RotatingLogFile, AnExistingFileCountsTowardsTheBound) {
    TempFolder temp;
    const fs::path file = temp.path() / "console.log";
    writeText(file, lines(0, 4));
    RotatingLogFile log(file, 45, 2);
    ASSERT_EQ(log.append(line(4)), "");
    ASSERT_EQ(log.append(line(5)), "");
    EXPECT_EQ(readText(file), line(5));
    EXPECT_EQ(readText(log.oldFile(1)), lines(0, 5));
}

TEST(RotatingLogFile, AFileThatCannotBeWrittenIsToldAndTriedAgain) {
    TempFolder temp;
    const fs::path blocker = temp.path() / "not-a-folder";
    writeText(blocker, "a file where the log's folder should be");
    RotatingLogFile underAFile(blocker / "console.log");
    EXPECT_NE(underAFile.append(line(0)), "");
    EXPECT_NE(underAFile.append(line(1)), "") << "still failing, and still no exception";

    // A folder in the file's place: not a file to append to.
    const fs::path folder = temp.path() / "console.log";
    fs::create_directories(folder);
    RotatingLogFile onAFolder(folder);
    EXPECT_NE(onAFolder.append(line(0)), "");

    // Once the way is clear the next line is written.
    fs::remove(blocker);
    EXPECT_EQ(underAFile.append(line(2)), "");
    EXPECT_EQ(readText(blocker / "console.log"), line(2));
}

TEST(RotatingLogFile, AReadOnlyFolderIsToldNotThrown) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission checks do not apply to root";
    }
    TempFolder temp;
    fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);
    RotatingLogFile log(temp.path() / "console.log");
    EXPECT_NE(log.append(line(0)), "");
    fs::permissions(temp.path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace ostrel::platform
