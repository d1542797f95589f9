#pragma once
// The console's event log over its report list: newest row on top. It keeps the newest kMaxRows rows; once
// older rows go, one row at the bottom counts them, so a panel that floods the console with failures cannot
// grow it without bound.
#include <cstddef>
#include <cstdint>

#include "event_log.h"
#include "message_service.h"

class QTableWidget;

namespace ostrel {

class EventLogList final : public EventLog {
public:
    static constexpr std::size_t kMaxRows = 100'000;

    // `maxRows` (at least 1) is the number of log rows kept, not counting the dropped-rows row.
    EventLogList(QTableWidget& list, const platform::MessageService& clock, std::size_t maxRows = kMaxRows);

    // Columns "Time" (170) and "Log" (400), full-row selection, grid lines.
    void setUpColumns();
    void addLog(const std::string& message) override;

    // Rows dropped from the bottom so far.
    std::uint64_t droppedRows() const { return dropped_; }
    // "<n> older rows dropped".
    static std::string droppedText(std::uint64_t dropped);

private:
    void dropOldest();

    QTableWidget& list_;
    const platform::MessageService& clock_;
    const std::size_t maxRows_;
    std::uint64_t dropped_ = 0;
};

}  // namespace ostrel
