#pragma once
// The exam under way, shown under the event log whatever page is open: the operator sees whose study the next
// exposure goes into before pressing.
#include "console_model.h"
#include "control_access.h"

namespace ostrel {

class ExamSummaryLabel final : private ConsoleModelListener {
public:
    ExamSummaryLabel(ConsoleModel& model, ControlAccess& consoleControls);
    ~ExamSummaryLabel() override;
    ExamSummaryLabel(const ExamSummaryLabel&) = delete;
    ExamSummaryLabel& operator=(const ExamSummaryLabel&) = delete;

private:
    void examChanged() override;

    ConsoleModel& model_;
    ControlAccess& controls_;
};

}  // namespace ostrel
