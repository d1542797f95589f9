#pragma once
#include <string>

namespace ostrel {

// The console's event log: AddLog inserts one row at the top.
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void addLog(const std::string& message) = 0;
};

}  // namespace ostrel
