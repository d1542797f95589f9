// The application: runs the console until it closes.
#include <QApplication>

#include "console_dialog.h"
#include "console_settings.h"
#include "file_io.h"
#include "link_api.h"
#include "qt_message_service.h"
#include "socket_layer.h"
#include "string_resources.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ostrel::platform::QtMessageService messages;

    if (!ostrel::platform::initSocketLayer()) {
        messages.messageBox({.text = std::string(ostrel::loadString(ostrel::StringId::SocketInitFailed))});
        return 0;
    }
    const ostrel::platform::ConsoleSettings settings =
        ostrel::platform::loadConsoleSettings(ostrel::platform::defaultConsoleSettingsPath());
    if (!settings.ok()) {
        messages.messageBox({.text = settings.error});
        return 1;
    }

    ostrel::ForwardingLinkApi link;
    ostrel::CDQDlg console({link, messages, ostrel::platform::DrivePaths(settings.driveRoot), settings.linkPassword,
                            settings.adminPasswordHash, settings.output});
    messages.setParentWidget(&console);
    console.startUp();
    console.exec();
    return 0;
}
