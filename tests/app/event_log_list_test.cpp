// The event log's bound: the newest rows stay in order on top, and exactly one row at the bottom counts the
// rows that went, carrying the time of the newest of them.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <string>
#include <utility>
#include <vector>

#include "event_log_list.h"
#include "qt_test_application.h"
#include "recording_message_service.h"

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
    QTableWidget list;
    RecordingMessageService messages;

    // Row i is logged at second i of the minute, so a row's time tells which row it was.
    void addRows(EventLogList& log, int from, int to) {
        for (int i = from; i < to; ++i) {
            messages.setLocalTime(platform::LocalDateTime{2026, 12, 17, 10, i / 60, i % 60});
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
        EventLogList log(table, messages, c.cap);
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
    EventLogList log(list, messages, 3);
    log.setUpColumns();
    addRows(log, 0, 4);
    ASSERT_EQ(list.rowCount(), 4);
    QTableWidgetItem* summary = list.item(3, 1);
    ASSERT_NE(summary, nullptr);
    addRows(log, 4, 10);
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.item(3, 1), summary) << "one row counts the dropped rows; it is not re-created";
    EXPECT_EQ(summary->text().toStdString(), "7 older rows dropped");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(list.item(r, 1)->text().toStdString(), "row " + std::to_string(9 - r));
}

TEST_F(EventLogListTest, DefaultCapIsOneHundredThousandRows) {
    EXPECT_EQ(EventLogList::kMaxRows, 100'000u);
    EventLogList log(list, messages);
    log.setUpColumns();
    addRows(log, 0, 50);
    EXPECT_EQ(list.rowCount(), 50);
    EXPECT_EQ(log.droppedRows(), 0u);
}

}  // namespace
}  // namespace ostrel::test
