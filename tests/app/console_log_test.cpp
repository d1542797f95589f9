// The event log: time text, newest row on top, nothing removed below its bound (event_log_list_test.cpp).
#include <QHeaderView>
#include <QTableWidget>

#include "console_fixture.h"
#include "control_ids.h"
#include "log_time.h"
#include "temp_folder.h"
#include "template_widget.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

// An empty time stands for a clock that gives no local time.
struct TimeCase {
    std::optional<platform::LocalDateTime> time;
    const char* text;
};

// Each field is padded with zeros: month 2, day 3, hour 9 become 02-03 and 09. Without a time the
// date part is all zeros and each clock field prints as -1, a text no real time can produce.
TEST(LogTimeText, MonthDayYearThenTime) {
    const TimeCase cases[] = {
        {platform::LocalDateTime{2011, 2, 3, 9, 5, 7}, "02-03-2011 09:05:07"},
        {platform::LocalDateTime{1999, 12, 31, 23, 59, 59}, "12-31-1999 23:59:59"},
        {platform::LocalDateTime{2024, 1, 1, 0, 0, 0}, "01-01-2024 00:00:00"},
        {std::nullopt, "00-00-0000 -1:-1:-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLogTime(c.time), c.text);
    }
}

TEST_F(ConsoleTest, LogHasTimeAndLogColumns) {
    start(-1);
    auto* list = console_->form().controlAs<QTableWidget>(ConsoleId::EventLog);
    // Stops the test here, because the lines below dereference the table.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Time");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Log");
    EXPECT_EQ(list->columnWidth(0), 170);
    EXPECT_EQ(list->columnWidth(1), 400);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
}

TEST_F(ConsoleTest, ThreeLogsInOneSecondShareTheTimeNewestOnTop) {
    start(-1);
    // Start-up writes rows of its own, so the checks compare against this snapshot and not against
    // fixed totals.
    const auto before = logRows(*console_);
    // Fixing the clock after the snapshot gives the three new rows one known time and leaves the
    // older rows with theirs.
    messages_.setLocalTime(platform::LocalDateTime{2011, 2, 3, 9, 5, 7});
    console_->AddLog("first");
    console_->AddLog("second");
    console_->AddLog("third");

    const auto rows = logRows(*console_);
    // The size has to be settled first: the checks below index three rows and step three past the
    // beginning.
    ASSERT_EQ(rows.size(), before.size() + 3);
    EXPECT_EQ(rows[0], std::make_pair(std::string("02-03-2011 09:05:07"), std::string("third")));
    EXPECT_EQ(rows[1], std::make_pair(std::string("02-03-2011 09:05:07"), std::string("second")));
    EXPECT_EQ(rows[2], std::make_pair(std::string("02-03-2011 09:05:07"), std::string("first")));
    // The older rows moved down unchanged.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rows.begin() + 3));
}

TEST_F(ConsoleTest, LogWithoutALocalTimePrintsTheUnknownTime) {
    start(-1);
    // Cleared only after start-up, so the row added next is the one under test.
    messages_.setLocalTime(std::nullopt);
    console_->AddLog("no clock");
    const auto rows = logRows(*console_);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].first, "00-00-0000 -1:-1:-1");
    EXPECT_EQ(rows[0].second, "no clock");
}

TEST_F(ConsoleTest, LogIsNeverTrimmed) {
    start(-1);
    const auto before = logRows(*console_);
    // The last check reads before.back(), which needs at least one start-up row.
    ASSERT_FALSE(before.empty());
    constexpr int kRows = 3000;
    for (int i = 0; i < kRows; ++i) {
        console_->AddLog("row " + std::to_string(i));
    }
    const auto rows = logRows(*console_);
    ASSERT_EQ(rows.size(), before.size() + kRows);
    EXPECT_EQ(rows.front().second, "row " + std::to_string(kRows - 1));
    // Row i ends at index kRows - 1 - i: row 2999 is at 0 and row 0 at 2999. The start-up rows
    // follow from index 3000, so the oldest of them must still be last.
    EXPECT_EQ(rows[kRows - 1].second, "row 0");
    EXPECT_EQ(rows.back(), before.back());
}

// The console copies every row of its log, start-up included, to the log file, oldest first; the link
// password it connects with never reaches it.
TEST_F(ConsoleTest, EveryRowReachesTheLogFileWithoutTheLinkPassword) {
    TempFolder state;
    // Set before start(), which hands the path to the console; a later change would not be part of
    // that call. The test does not create the ostrel-master folder itself.
    logFile_ = state.path() / "ostrel-master" / "console.log";
    messages_.setLocalTime(platform::LocalDateTime{2011, 2, 3, 9, 5, 7});
    start(0);
    link_.raiseConnectResult(0, 0);
    console_->AddLog("after start-up");
    const auto rows = logRows(*console_);
    ASSERT_GE(rows.size(), 3u);
    std::string expected;
    // The table has the newest row first and the file the oldest first, so the rows are walked
    // backwards. Each becomes time, tab, message and newline; the line for "after start-up" comes
    // last.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        expected += row->first + "\t" + row->second + "\n";
    }
    // The console is still alive here, so the rows must already be readable in the file without
    // waiting for it to close.
    const std::string text = test::readText(logFile_);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find(kTestLinkPassword), std::string::npos);
}

// A log file that cannot be opened leaves the console working: its rows, its commands, one row that says so.
TEST_F(ConsoleTest, ALogFileThatCannotBeOpenedLeavesTheConsoleWorking) {
    TempFolder state;
    // A regular file takes the folder's name, so no path below it can be opened, whatever the
    // user's permissions are.
    test::writeText(state.path() / "ostrel-master", "a file where the state folder should be");
    logFile_ = state.path() / "ostrel-master" / "console.log";
    start(-1);
    console_->AddLog("still logging");
    const auto rows = logRows(*console_);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].second, "still logging");
    int notices = 0;
    for (const auto& row : rows) {
        // rfind with position 0 matches only at the beginning of the message, so this is a prefix
        // test. Any wording after the path is left open, and the count must come to exactly one.
        notices += row.second.rfind("The log file " + logFile_.string(), 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(console_->isVisible());
    // The start-up without a panel raises its own box; the log file raises none.
    for (const auto& box : messages_.boxes()) {
        EXPECT_EQ(box.text.find("log file"), std::string::npos) << box.text;
    }
}

}  // namespace
}  // namespace ostrel::test
