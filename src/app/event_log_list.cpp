#include "event_log_list.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidget>

#include "log_time.h"
#include "rotating_log_file.h"

namespace ostrel {

EventLogList::EventLogList(QTableWidget& list, const platform::MessageService& clock, std::size_t maxRows)
    : list_(list), clock_(clock), maxRows_(std::max<std::size_t>(maxRows, 1)) {}

void EventLogList::setUpColumns() {
    list_.setSelectionBehavior(QAbstractItemView::SelectRows);
    list_.setShowGrid(true);
    list_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_.verticalHeader()->setVisible(false);
    list_.setColumnCount(2);
    list_.setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Log")});
    list_.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Long rows are read by widening the Log column (a double click on its edge fits the text); the window
    // keeps its size and the list scrolls sideways.
    list_.horizontalHeader()->setStretchLastSection(false);
    list_.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_.setColumnWidth(0, 170);
    list_.setColumnWidth(1, 400);
}

void EventLogList::copyRowsTo(platform::RotatingLogFile* file) {
    file_ = file;
    fileFailureTold_ = false;
}

std::string EventLogList::fileLine(std::string_view time, std::string_view message) {
    std::string line;
    line.reserve(time.size() + message.size() + 2);
    line.append(time);
    line.push_back('\t');
    for (char c : message) {
        // A message of several lines stays one row in the file.
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    line.push_back('\n');
    return line;
}

std::string EventLogList::droppedText(std::uint64_t dropped) {
    return std::to_string(dropped) + " older rows dropped";
}

void EventLogList::addLog(const std::string& message) {
    const std::string time = formatLogTime(clock_.localTime());
    insertRow(time, message);
    if (file_ != nullptr) {
        copyToFile(time, message);
    }
}

void EventLogList::insertRow(const std::string& time, const std::string& message) {
    const QString text = QString::fromStdString(message);
    auto* timeItem = new QTableWidgetItem(QString::fromStdString(time));
    auto* textItem = new QTableWidgetItem(text);
    // The whole message wherever the pointer rests on the row, however narrow the column.
    timeItem->setToolTip(text);
    textItem->setToolTip(text);
    list_.insertRow(0);
    list_.setItem(0, 0, timeItem);
    list_.setItem(0, 1, textItem);
    const std::size_t summary = dropped_ > 0 ? 1 : 0;
    if (static_cast<std::size_t>(list_.rowCount()) > maxRows_ + summary) {
        dropOldest();
    }
}

void EventLogList::copyToFile(const std::string& time, const std::string& message) {
    const std::string error = file_->append(fileLine(time, message));
    if (error.empty()) {
        fileFailureTold_ = false;
        return;
    }
    if (fileFailureTold_) {
        return;
    }
    fileFailureTold_ = true;
    // Told in the list only: the file is what failed.
    insertRow(time, "The log file " + file_->path().string() + " cannot be written (" + error +
                        "); the log is kept in this list only.");
}

// Works at the bottom of the list only, so it costs the same however long the log is. The dropped-rows row
// keeps the time of the newest row it stands for.
void EventLogList::dropOldest() {
    const int last = list_.rowCount() - 1;
    ++dropped_;
    const QString count = QString::fromStdString(droppedText(dropped_));
    if (dropped_ == 1) {
        // The oldest row becomes the dropped-rows row.
        if (QTableWidgetItem* text = list_.item(last, 1)) {
            text->setText(count);
            text->setToolTip(count);
        }
        if (QTableWidgetItem* time = list_.item(last, 0)) {
            time->setToolTip(count);
        }
        return;
    }
    const int oldest = last - 1;
    QTableWidgetItem* droppedTime = list_.takeItem(oldest, 0);
    list_.removeRow(oldest);
    const int summary = list_.rowCount() - 1;
    if (droppedTime != nullptr) {
        droppedTime->setToolTip(count);
        list_.setItem(summary, 0, droppedTime);
    }
    if (QTableWidgetItem* text = list_.item(summary, 1)) {
        text->setText(count);
        text->setToolTip(count);
    }
}

}  // namespace ostrel
