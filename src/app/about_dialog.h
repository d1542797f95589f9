#pragma once
#include <QDialog>

namespace ostrel {

// The About box: the icon, the application name and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace ostrel
