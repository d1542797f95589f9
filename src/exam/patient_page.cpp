/*
 * Builds the Patient page on its template and ties its buttons and tables to the exam commands. A
 * click runs a method of `commands_`, which answers through the view interface by replacing a
 * table's rows or asking for the selected one. The table helpers accept a null pointer, so a
 * template without one of the tables still gives a working page.
 */
#include "patient_page.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTableWidget>

#include "control_ids.h"

namespace ostrel {
namespace {

// The column count comes from the array's own size, so headers and columns cannot disagree: the
// four image columns give N = 4.
template <std::size_t N>
void setUpTable(QTableWidget* table, const char* const (&columns)[N]) {
    if (table == nullptr) {
        return;
    }
    QStringList labels;
    for (const char* column : columns) {
        labels << QString::fromUtf8(column);
    }
    table->setColumnCount(static_cast<int>(N));
    table->setHorizontalHeaderLabels(labels);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
}

// Replaces all rows but keeps the headers. Texts beyond the last column are dropped, and a short
// row leaves its remaining cells without an item. Row r of the input has to stay row r of the
// table, since the commands use the selected row as an index; sorting in the widget would break
// that.
void fill(QTableWidget* table, const std::vector<std::vector<std::string>>& rows) {
    if (table == nullptr) {
        return;
    }
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size() && static_cast<int>(c) < table->columnCount(); ++c) {
            // The table takes ownership of the item and deletes it when the contents are cleared.
            table->setItem(static_cast<int>(r), static_cast<int>(c),
                           new QTableWidgetItem(QString::fromStdString(rows[r][c])));
        }
    }
    table->resizeColumnsToContents();
}

// Several selected cells count as one choice: the row of the first item is returned, or -1 with no
// selection or no table.
int selectedRow(const QTableWidget* table) {
    if (table == nullptr) {
        return -1;
    }
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    return selected.isEmpty() ? -1 : selected.constFirst()->row();
}

}  // namespace

// `commands_` receives `*this` while the page is still being built. That works because the
// ExamCommands constructor only keeps the reference; the first calls to the view come from
// initialisePage, to be run once the page exists.
PatientPage::PatientPage(ConsoleModel& model, EventLog& log, exam::BackgroundRunner background,
                         exam::ExamCommandsSetup setup, QWidget* parent)
    : TemplateWidget(TemplateId::Patient, parent),
      worklist_(controlAs<QTableWidget>(PatientId::WorklistList)),
      images_(controlAs<QTableWidget>(PatientId::ImageList)),
      commands_(model, controls(), *this, log, std::move(background), std::move(setup)) {
    setUpTable(worklist_, exam::kWorklistColumns);
    setUpTable(images_, exam::kImageColumns);
    const std::pair<PatientId, void (exam::ExamCommands::*)()> buttons[] = {
        {PatientId::Query, &exam::ExamCommands::queryWorklist},
        {PatientId::Pick, &exam::ExamCommands::pickPatient},
        {PatientId::StartUnscheduled, &exam::ExamCommands::startUnscheduled},
        {PatientId::EndExam, &exam::ExamCommands::endExam},
        {PatientId::TestServer, &exam::ExamCommands::testServer},
        {PatientId::Retry, &exam::ExamCommands::retryImage},
    };
    for (const auto& [buttonId, command] : buttons) {
        // A button the template does not have is skipped.
        if (auto* button = controlAs<QAbstractButton>(buttonId)) {
            // The method pointer is copied into the closure, because the `buttons` array is gone
            // when a click arrives.
            connect(button, &QAbstractButton::clicked, this, [this, command = command] { (commands_.*command)(); });
        }
    }
    // A double click on a scheduled patient picks it.
    if (worklist_ != nullptr) {
        connect(worklist_, &QTableWidget::cellDoubleClicked, this, [this] { commands_.pickPatient(); });
    }
}

void PatientPage::showWorklist(const std::vector<std::vector<std::string>>& rows) {
    fill(worklist_, rows);
}

int PatientPage::selectedWorklistRow() const {
    return selectedRow(worklist_);
}

void PatientPage::showImages(const std::vector<std::vector<std::string>>& rows) {
    fill(images_, rows);
}

int PatientPage::selectedImageRow() const {
    return selectedRow(images_);
}

}  // namespace ostrel
