#pragma once
// The Patient page: the widgets of its template, its two tables, and its buttons forwarded to ExamCommands.
#include "exam_commands.h"
#include "template_widget.h"

class QTableWidget;

namespace ostrel {

class PatientPage : public TemplateWidget, private exam::PatientView {
    Q_OBJECT
public:
    PatientPage(ConsoleModel& model, EventLog& log, exam::BackgroundRunner background, exam::ExamCommandsSetup setup,
                QWidget* parent = nullptr);

    void initialisePage() { commands_.initialisePage(); }
    exam::ExamCommands& commands() { return commands_; }

private:
    void showWorklist(const std::vector<std::vector<std::string>>& rows) override;
    int selectedWorklistRow() const override;
    void showImages(const std::vector<std::vector<std::string>>& rows) override;
    int selectedImageRow() const override;

    QTableWidget* worklist_;
    QTableWidget* images_;
    exam::ExamCommands commands_;
};

}  // namespace ostrel
