#pragma once
// The console's event log over its report list: newest row on top, never trimmed.
#include "event_log.h"
#include "message_service.h"

class QTableWidget;

namespace ostrel {

class EventLogList final : public EventLog {
public:
    EventLogList(QTableWidget& list, const platform::MessageService& clock);

    // Columns "Time" (170) and "Log" (400), full-row selection, grid lines.
    void setUpColumns();
    void addLog(const std::string& message) override;

private:
    QTableWidget& list_;
    const platform::MessageService& clock_;
};

}  // namespace ostrel
