#pragma once
// The simulator's command line.
#include <string>
#include <string_view>
#include <vector>

#include "panel_server.h"

namespace ostrel::sim {

struct CommandLine {
    PanelServerOptions options;
    bool window = false;
    bool help = false;
    bool version = false;
    std::string error;  // empty when the arguments are good
};

// args without the program name. Defaults: port 7000, password "9974", seed 1, paced at 1 Gbit/s,
// control channel on a free port.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

std::string usageText();

// "ostrel-panel-sim <version>".
std::string versionText();

// The line scripts wait for: "ostrel-panel-sim listening on 127.0.0.1:<port> control 127.0.0.1:<cport>".
std::string listeningLine(std::uint16_t port, std::uint16_t controlPort);

}  // namespace ostrel::sim
