// The event log's bound: the newest rows stay in order on top, and exactly one row at the bottom counts the
// rows that went, carrying the time of the newest of them.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <string>
#include <utility>
#include <vector>

#include "event_log_list.h"
#include "file_size_limit.h"
#include "qt_test_application.h"
#include "recording_message_service.h"
#include "rotating_log_file.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

using Row = std::pair<std::string, std::string>;

std::vector<Row> rowsOf(const QTableWidget& list) {
    std::vector<Row> rows;
    for (int r = 0; r < list.rowCount(); ++r) {
        const auto* time = list.item(r, 0);
        const auto* text = list.item(r, 1);
        rows.emplace_back(time ? time->text().toStdString() : "<none>", text ? text->text().toStdString() : "<none>");
    }
    return rows;
}

class EventLogListTest : public ::testing::Test {
protected:
    QTableWidget list_;
    RecordingMessageService messages_;

    // Row i is logged at second i of the minute, so a row's time tells which row it was.
    void addRows(EventLogList& log, int from, int to) {
        for (int i = from; i < to; ++i) {
            messages_.setLocalTime(platform::LocalDateTime{2026, 12, 17, 10, i / 60, i % 60});
            log.addLog("row " + std::to_string(i));
        }
    }
    static std::string timeOf(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "12-17-2026 10:%02d:%02d", i / 60, i % 60);
        return text;
    }
};

TEST_F(EventLogListTest, KeepsTheNewestRowsAndOneRowCountingTheRest) {
    struct Case {
        std::size_t cap;
        int added;
    };
    // Below, at, one past and far past the cap; a cap of one row.
    const Case cases[] = {{5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 200}, {1, 3}};
    for (const auto& c : cases) {
        QTableWidget table;
        EventLogList log(table, messages_, c.cap);
        log.setUpColumns();
        addRows(log, 0, c.added);
        const auto rows = rowsOf(table);
        const int kept = std::min<int>(c.added, static_cast<int>(c.cap));
        const int dropped = c.added - kept;
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kept + (dropped > 0 ? 1 : 0)))
            << "cap " << c.cap << ", added " << c.added;
        for (int r = 0; r < kept; ++r) {
            const int i = c.added - 1 - r;
            EXPECT_EQ(rows[r], Row(timeOf(i), "row " + std::to_string(i))) << "cap " << c.cap << ", row " << r;
        }
        EXPECT_EQ(log.droppedRows(), static_cast<std::uint64_t>(dropped));
        if (dropped > 0) {
            // The newest dropped row is the one logged just before the oldest kept one.
            EXPECT_EQ(rows.back(), Row(timeOf(dropped - 1), std::to_string(dropped) + " older rows dropped"))
                << "cap " << c.cap << ", added " << c.added;
        }
    }
}

TEST_F(EventLogListTest, DroppedRowsRowStaysAtTheBottomAndIsUpdatedInPlace) {
    EventLogList log(list_, messages_, 3);
    log.setUpColumns();
    addRows(log, 0, 4);
    ASSERT_EQ(list_.rowCount(), 4);
    QTableWidgetItem* summary = list_.item(3, 1);
    ASSERT_NE(summary, nullptr);
    addRows(log, 4, 10);
    EXPECT_EQ(list_.rowCount(), 4);
    EXPECT_EQ(list_.item(3, 1), summary) << "one row counts the dropped rows; it is not re-created";
    EXPECT_EQ(summary->text().toStdString(), "7 older rows dropped");
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list_.item(r, 1)->text().toStdString(), "row " + std::to_string(9 - r));
    }
}

TEST_F(EventLogListTest, DefaultCapIsOneHundredThousandRows) {
    EXPECT_EQ(EventLogList::kMaxRows, 100'000u);
    EventLogList log(list_, messages_);
    log.setUpColumns();
    addRows(log, 0, 50);
    EXPECT_EQ(list_.rowCount(), 50);
    EXPECT_EQ(log.droppedRows(), 0u);
}

// However narrow the Log column, the pointer on a row shows its whole text, also on the dropped-rows row.
TEST_F(EventLogListTest, EveryRowShowsItsWholeTextAsTooltip) {
    EventLogList log(list_, messages_, 3);
    log.setUpColumns();
    const std::string longText = "C:\\DR_DATA\\Calibration_data\\BRIGHT_05000.raw " + std::string(300, 'x') + " end";
    const std::string texts[] = {"short", longText, "two\nlines"};
    for (const std::string& text : texts) {
        log.addLog(text);
        for (int column : {0, 1}) {
            EXPECT_EQ(list_.item(0, column)->toolTip().toStdString(), text) << "column " << column;
        }
    }
    addRows(log, 0, 3);
    const int summary = list_.rowCount() - 1;
    for (int column : {0, 1}) {
        EXPECT_EQ(list_.item(summary, column)->toolTip().toStdString(), "3 older rows dropped") << column;
    }
}

// The window keeps its size: a widened Log column scrolls sideways.
TEST_F(EventLogListTest, TheOperatorCanWidenTheLogColumn) {
    list_.resize(500, 160);
    EventLogList log(list_, messages_);
    log.setUpColumns();
    log.addLog(std::string(400, 'w'));
    EXPECT_EQ(list_.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_FALSE(list_.horizontalHeader()->stretchLastSection());
    EXPECT_NE(list_.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    list_.show();
    list_.horizontalHeader()->resizeSection(1, 2000);
    QApplication::processEvents();
    EXPECT_EQ(list_.columnWidth(1), 2000);
    EXPECT_EQ(list_.width(), 500);
    EXPECT_GT(list_.horizontalScrollBar()->maximum(), 0);
}

// Every row also goes to the log file, in the list's time form, including the rows the list later drops.
TEST_F(EventLogListTest, EveryRowIsAppendedToTheLogFile) {
    TempFolder temp;
    const std::filesystem::path path = temp.path() / "state" / "console.log";
    platform::RotatingLogFile file(path);
    EventLogList log(list_, messages_, 2);
    log.setUpColumns();
    log.copyRowsTo(&file);
    addRows(log, 0, 5);
    messages_.setLocalTime(platform::LocalDateTime{2011, 2, 3, 9, 5, 7});
    log.addLog("first line\nsecond line");
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        expected += timeOf(i) + "\trow " + std::to_string(i) + "\n";
    }
    expected += "02-03-2011 09:05:07\tfirst line second line\n";
    EXPECT_EQ(readText(path), expected);
    EXPECT_EQ(log.droppedRows(), 4u) << "the list still keeps only its bound";
}

// A log file that cannot be written leaves the list working and is told there once, not on every row; once it
// is written again, a later failure is told again.
TEST_F(EventLogListTest, ALogFileThatCannotBeWrittenIsToldOnce) {
    TempFolder temp;
    const std::filesystem::path blocker = temp.path() / "state";
    writeText(blocker, "a file where the folder should be");
    const std::filesystem::path path = blocker / "console.log";
    platform::RotatingLogFile file(path);
    EventLogList log(list_, messages_);
    log.setUpColumns();
    log.copyRowsTo(&file);
    addRows(log, 0, 3);
    auto rows = rowsOf(list_);
    ASSERT_EQ(rows.size(), 4u);
    const std::string notice = rows[2].second;
    EXPECT_EQ(notice.rfind("The log file " + path.string() + " cannot be written (", 0), 0u) << notice;
    EXPECT_NE(notice.find("the log is kept in this list only"), std::string::npos) << notice;
    EXPECT_EQ(rows[3].second, "row 0");
    EXPECT_EQ(rows[1].second, "row 1");
    EXPECT_EQ(rows[0].second, "row 2");

    std::filesystem::remove(blocker);
    addRows(log, 3, 4);
    EXPECT_EQ(readText(path), timeOf(3) + "\trow 3\n");
    {
        FileSizeLimit full(8);  // the disk fills up
        addRows(log, 4, 6);
    }
    rows = rowsOf(list_);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[2].second, "row 4");
    EXPECT_EQ(rows[1].second.rfind("The log file ", 0), 0u) << rows[1].second;
    EXPECT_EQ(rows[0].second, "row 5");
    EXPECT_EQ(readText(path), timeOf(3) + "\trow 3\n");
}

}  // namespace
}  // namespace ostrel::test
