// ostrel-panel-sim: a simulated panel on 127.0.0.1 for trying and testing the console.
#include <signal.h>

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <iostream>
#include <thread>

#include "command_line.h"
#include "panel_server.h"
#include "sim_window.h"

int main(int argc, char** argv) {
    using namespace ostrel::sim;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    CommandLine cl = parseCommandLine(args);
    if (cl.help) {
        std::cout << usageText();
        return 0;
    }
    if (cl.version) {
        std::cout << versionText();
        return 0;
    }
    if (!cl.error.empty()) {
        std::cerr << "ostrel-panel-sim: " << cl.error << "\n" << usageText();
        return 2;
    }

    // SIGINT and SIGTERM are taken by sigwait on one thread, so every other thread runs undisturbed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR2);  // only used to wake the signal thread when the window closes
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    cl.options.log = [](const std::string& text) { std::cerr << "ostrel-panel-sim: " << text << std::endl; };
    PanelServer server(cl.options);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "ostrel-panel-sim: " << error << std::endl;
        return 1;
    }
    std::cout << listeningLine(server.port(), server.controlPort()) << std::endl;

    int status = 0;
    if (cl.window) {
        QApplication app(argc, argv);
        SimulatorWindow window(server);
        window.show();
        std::thread waiter([&stopSignals, &app] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            if (sig != SIGUSR2) {
                QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            }
        });
        status = app.exec();
        // Closing the window also ends the program; wake the signal thread if no signal came.
        pthread_kill(waiter.native_handle(), SIGUSR2);
        waiter.join();
    } else {
        int sig = 0;
        do {
            sigwait(&stopSignals, &sig);
        } while (sig == SIGUSR2);
    }
    server.stop();
    std::cout << "ostrel-panel-sim stopped" << std::endl;
    return status;
}
