#include "event_log_list.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableWidget>

#include "log_time.h"

namespace ostrel {

EventLogList::EventLogList(QTableWidget& list, const platform::MessageService& clock) : list_(list), clock_(clock) {}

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

void EventLogList::addLog(const std::string& message) {
    const std::string time = formatLogTime(clock_.localTime());
    list_.insertRow(0);
    list_.setItem(0, 0, new QTableWidgetItem(QString::fromStdString(time)));
    list_.setItem(0, 1, new QTableWidgetItem(QString::fromStdString(message)));
}

}  // namespace ostrel
