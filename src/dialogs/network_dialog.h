#pragma once
// The network information dialog (template 132): preset by its caller,
// proposes the first adapter's addresses and hands five texts back on OK.
// Cancel, Escape and the close box send nothing.
#include <QDialog>
#include <optional>
#include <string>

#include "network_info_commands.h"

namespace ostrel {

class TemplateWidget;

class CNetworkDlg : public QDialog {
    Q_OBJECT
public:
    CNetworkDlg(platform::MessageService& messages, const platform::NetworkAdapters& adapters,
                QWidget* parent = nullptr);
    ~CNetworkDlg() override;

    // Presets address and port, runs modally; the five texts on OK.
    std::optional<registers::NetworkSettings> run(const std::string& address, const std::string& port);

    TemplateWidget& form() { return *form_; }
    dialogs::NetworkInfoCommands& commands() { return commands_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ok();

    TemplateWidget* form_;
    dialogs::NetworkInfoCommands commands_;
    std::optional<registers::NetworkSettings> result_;
};

}  // namespace ostrel
