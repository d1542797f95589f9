#pragma once
// Doubles for tests that need an event log or a display but look at neither.
#include <string>

#include "display_operations.h"
#include "event_log.h"

namespace ostrel::test {

class NoLog final : public EventLog {
public:
    void addLog(const std::string&) override {}
};

class NoDisplay final : public DisplayOperations {
public:
    void buildDisplayFrame(int, int) override {}
    void paintDisplay() override {}
};

}  // namespace ostrel::test
