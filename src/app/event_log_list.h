#pragma once
// The console's event log over its report list: newest row on top. It keeps the newest kMaxRows rows; once
// older rows go, one row at the bottom counts them, so a panel that floods the console with failures cannot
// grow it without bound. Every row can also go to a log file, which keeps what the list drops.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "event_log.h"
#include "message_service.h"

class QTableWidget;

namespace ostrel {
namespace platform {
class RotatingLogFile;
}

class EventLogList final : public EventLog {
public:
    static constexpr std::size_t kMaxRows = 100'000;

    // `maxRows` (at least 1) is the number of log rows kept, not counting the dropped-rows row.
    EventLogList(QTableWidget& list, const platform::MessageService& clock, std::size_t maxRows = kMaxRows);

    // Columns "Time" (170) and "Log" (400, the operator may widen it), full-row selection, grid lines.
    void setUpColumns();
    // The row on top of the list, its full text as its tooltip, and the same row in the log file.
    void addLog(const std::string& message) override;

    // From now on every row is also appended to `file` (not owned; null: no file). A file that cannot be
    // written is told once in the list, and again only after it has been written once more.
    void copyRowsTo(platform::RotatingLogFile* file);

    // Rows dropped from the bottom so far.
    std::uint64_t droppedRows() const { return dropped_; }
    // "<n> older rows dropped".
    static std::string droppedText(std::uint64_t dropped);

    // A row as the log file holds it: the time, a tab, the message on one line, a line feed.
    static std::string fileLine(std::string_view time, std::string_view message);

private:
    void insertRow(const std::string& time, const std::string& message);
    void dropOldest();
    void copyToFile(const std::string& time, const std::string& message);

    QTableWidget& list_;
    const platform::MessageService& clock_;
    const std::size_t maxRows_;
    std::uint64_t dropped_ = 0;
    platform::RotatingLogFile* file_ = nullptr;
    bool fileFailureTold_ = false;
};

}  // namespace ostrel
