// The application: runs the console until it closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <string_view>

#include "console_dialog.h"
#include "console_settings.h"
#include "data_paths.h"
#include "file_io.h"
#include "link_api.h"
#include "qt_message_service.h"
#include "socket_layer.h"
#include "string_resources.h"

namespace {

// Used for each parser in this program, so the early check for help and version knows the same
// options as the parse that reports errors.
void describeOptions(QCommandLineParser& parser) {
    // A string_view need not end in a null character, so its length is passed along.
    const auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    parser.setApplicationDescription(
        QStringLiteral("Operator's console for the networked flat-panel X-ray detector.\n"
                       "Settings: $XDG_CONFIG_HOME/ostrel-master/console.ini (default ~/.config/...).\n"
                       "Drive C: $XDG_DATA_HOME/ostrel-master/drives/C (default ~/.local/share/...).\n"
                       "Log: $XDG_STATE_HOME/ostrel-master/console.log (default ~/.local/state/...);\n"
                       "at 1 MB it becomes console.log.1, and the three newest older files are kept.\n"
                       "The panel's address is read from Ostrel.ini in the folder named in\n") +
        text(ostrel::platform::kCalibrationSourceFile) + QStringLiteral(" (normally ") +
        text(ostrel::platform::kCalibrationFolder) + QStringLiteral(")."));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version are answered before a window system is needed, so they
// work without a display.
bool asksForHelpOrVersion(int argc, char* argv[]) {
    // The parser takes the first entry as the program's name and skips it, so argv[0] has to stay
    // in the list.
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    describeOptions(parser);
    parser.parse(args);  // unknown options are reported by the second pass
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version"));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Both are static settings that work before an application object exists. They come first
    // because the version output prints them.
    QCoreApplication::setApplicationName(QStringLiteral("ostrel-master"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    if (asksForHelpOrVersion(argc, argv)) {
        // A QCoreApplication opens no connection to a display, while the QApplication below needs
        // one.
        QCoreApplication plain(argc, argv);
        QCommandLineParser parser;
        describeOptions(parser);
        parser.process(plain);  // prints and exits
        return 0;
    }

    QApplication app(argc, argv);
    // Ties the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.OstrelMaster"));
    {
        // The braces end this parser's life once the command line has been checked.
        QCommandLineParser parser;
        describeOptions(parser);
        parser.process(app);  // exits with a message on an unknown option
        // process() accepts words that are not options, so they are turned away here:
        // "ostrel-master foo" names foo on stderr and ends with code 2.
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "ostrel-master: unexpected argument %s\n",
                         qPrintable(parser.positionalArguments().constFirst()));
            return 2;
        }
    }
    // Created after the QApplication, which Qt needs before it can show widgets. The two start-up
    // checks below report through it while there is no console window yet.
    ostrel::platform::QtMessageService messages;

    if (!ostrel::platform::initSocketLayer()) {
        messages.messageBox({.text = std::string(ostrel::loadString(ostrel::StringId::SocketInitFailed))});
        return 0;
    }
    // Read before the console is built, because drives, passwords, output, archive and calibration
    // are all handed to its constructor. An error here is shown and ends the program with code 1.
    const ostrel::platform::ConsoleSettings settings =
        ostrel::platform::loadConsoleSettings(ostrel::platform::defaultConsoleSettingsPath());
    if (!settings.ok()) {
        messages.messageBox({.text = settings.error});
        return 1;
    }

    // Declared ahead of the console, as is the message service, so both are destroyed after it.
    ostrel::ForwardingLinkApi link;
    ostrel::CDQDlg console({.link = link,
                            .messages = messages,
                            .drives = ostrel::platform::DrivePaths(settings.driveRoot),
                            .linkPassword = settings.linkPassword,
                            .adminPasswordHash = settings.adminPasswordHash,
                            .output = settings.output,
                            .logFile = ostrel::platform::defaultConsoleLogPath(),
                            .archive = settings.archive,
                            .outboundQueueFile = ostrel::platform::defaultOutboundQueuePath(),
                            .calibration = settings.calibration,
                            .settingsFile = ostrel::platform::defaultConsoleSettingsPath()});
    // The console can become the parent only now: it needed the message service for its own
    // construction.
    messages.setParentWidget(&console);
    // Start-up work runs to its end before exec() enters the dialog's event loop, which returns
    // when the console closes.
    console.startUp();
    console.exec();
    return 0;
}
