#pragma once
// For tests of modal widgets: the modal loop blocks the test, so the widget is handled from a timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ostrel::test {

// Runs `act` on the first visible top-level widget of type D once the modal loop that shows it runs; fails the test
// (and hides the modal widget, which ends its loop) if none appears within five seconds.
template <typename D>
void whenShown(std::function<void(D*)> act) {
    auto* timer = new QTimer(qApp);
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, attempts, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<D*>(widget); dialog != nullptr && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
        }
        if (++*attempts > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog appeared";
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->hide();
            }
        }
    });
    timer->start(10);
}

}  // namespace ostrel::test
