/*
 * Writes one line of text about the model's current exam, or the lack of one, into a console
 * control: once at construction, then on each examChanged call until the destructor unregisters it
 * from the model.
 */
#include "exam_summary_label.h"

#include "control_ids.h"
#include "exam.h"

namespace ostrel {

ExamSummaryLabel::ExamSummaryLabel(ConsoleModel& model, ControlAccess& consoleControls)
    : model_(model), controls_(consoleControls) {
    model_.addListener(*this);
    // Shows the present state at once, without waiting for a change.
    examChanged();
}

ExamSummaryLabel::~ExamSummaryLabel() {
    model_.removeListener(*this);
}

void ExamSummaryLabel::examChanged() {
    const std::optional<ExamRecord>& exam = model_.exam();
    controls_.setText(id(ConsoleId::ExamSummary),
                      exam ? "Exam: " + exam::examSummary(exam) + " - each exposure is kept in its study and sent"
                           : "No exam: exposures are saved as the only copy, outside any study");
}

}  // namespace ostrel
