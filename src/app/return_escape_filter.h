#pragma once
// Return and Escape do nothing anywhere in the console: neither activates a
// button nor closes the window. Other windows (message boxes, the login
// dialog) keep their keys.
#include <QObject>
#include <QPointer>

class QWidget;

namespace ostrel {

class ReturnEscapeFilter : public QObject {
    Q_OBJECT
public:
    explicit ReturnEscapeFilter(QWidget& console);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> console_;
};

}  // namespace ostrel
