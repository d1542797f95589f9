#include "event_log_list.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidget>

#include "log_time.h"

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
    list_.setColumnWidth(0, 170);
    list_.setColumnWidth(1, 400);
}

std::string EventLogList::droppedText(std::uint64_t dropped) {
    return std::to_string(dropped) + " older rows dropped";
}

void EventLogList::addLog(const std::string& message) {
    const std::string time = formatLogTime(clock_.localTime());
    list_.insertRow(0);
    list_.setItem(0, 0, new QTableWidgetItem(QString::fromStdString(time)));
    list_.setItem(0, 1, new QTableWidgetItem(QString::fromStdString(message)));
    const std::size_t summary = dropped_ > 0 ? 1 : 0;
    if (static_cast<std::size_t>(list_.rowCount()) > maxRows_ + summary)
        dropOldest();
}

// Works at the bottom of the list only, so it costs the same however long the log is. The dropped-rows row
// keeps the time of the newest row it stands for.
void EventLogList::dropOldest() {
    const int last = list_.rowCount() - 1;
    ++dropped_;
    const QString count = QString::fromStdString(droppedText(dropped_));
    if (dropped_ == 1) {
        // The oldest row becomes the dropped-rows row.
        if (QTableWidgetItem* text = list_.item(last, 1))
            text->setText(count);
        return;
    }
    const int oldest = last - 1;
    QTableWidgetItem* droppedTime = list_.takeItem(oldest, 0);
    list_.removeRow(oldest);
    const int summary = list_.rowCount() - 1;
    if (droppedTime != nullptr)
        list_.setItem(summary, 0, droppedTime);
    if (QTableWidgetItem* text = list_.item(summary, 1))
        text->setText(count);
}

}  // namespace ostrel
