#pragma once
#include <QDialog>

#include <string_view>

namespace ostrel {

// The project's version, as the build names it.
extern const std::string_view kProgramVersion;

// The About box: the icon, the application name, "Version " and the version, and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace ostrel
