/*
 * Swallows Return, Enter and Escape for widgets whose window is the console, by returning true
 * from eventFilter; everything else passes on.
 */
#include "return_escape_filter.h"

#include <QKeyEvent>
#include <QWidget>

namespace ostrel {

ReturnEscapeFilter::ReturnEscapeFilter(QWidget& console) : QObject(&console), console_(&console) {}

bool ReturnEscapeFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return false;
    }
    // The check above admits only types that Qt delivers as QKeyEvent, which makes this cast
    // valid.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
        return false;
    }
    // An object that is not a widget gives null here and keeps its event.
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && console_ != nullptr && widget->window() == console_;
}

}  // namespace ostrel
