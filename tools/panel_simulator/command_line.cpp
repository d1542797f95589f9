/*
 * Reads the simulator's arguments into a CommandLine and words its usage, version and listening
 * texts. parseCommandLine walks the arguments once from left to right and returns at the first
 * mistake with `error` set, so the options read before it are still filled in and the later ones
 * are not. Help and version are only noted as flags, which leaves printing and exiting to the
 * caller.
 */
#include "command_line.h"

#include <charconv>
#include <fstream>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace ostrel::sim {
namespace {

// Parses in 64 bits and compares with `max` before narrowing, so 65536 is refused as a port
// instead of wrapping to 0. `out` is written only on success and otherwise keeps its value.
template <typename T>
bool parseUnsigned(std::string_view s, T max, T& out) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is no digit, so the test of `end` is what
    // refuses "70x". Signs and leading blanks are refused as well.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v > max) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

}  // namespace

std::string usageText() {
    return "usage: ostrel-panel-sim [--port N] [--control-port N] [--password TEXT | --password-file FILE]\n"
           "                        [--seed N] [--unlimited] [--frame-file FILE]... [--window]\n"
           "       ostrel-panel-sim --help | --version\n"
           "  --port N           panel port on 127.0.0.1 (default 7000; 0 picks a free port)\n"
           "  --control-port N   control channel port on 127.0.0.1 (default 0: a free port)\n"
           "  --password TEXT    link password the login is checked against (default the shipped one)\n"
           "  --password-file F  read the password from the first line of F (keeps it out of the process list)\n"
           "  --seed N           which simulated panel: offsets, gains and defects follow from it (default 1)\n"
           "  --unlimited        no transfer pacing (default about 1 Gbit/s)\n"
           "  --frame-file F     serve exposures from recorded raw frames (repeat for several, served in turn)\n"
           "  --window           show a small control window\n"
           "  -h, --help         show this text and exit\n"
           "  --version          show the version and exit\n"
           "The control channel takes one command per line ('help' lists them), among them the hostile modes\n"
           "  fault flood-aborts|flood-reports|flood-keepalives <count>   and   fault drip <bytes/s> <seconds>\n";
}

std::string versionText() {
    return std::string("ostrel-panel-sim ") + OSTREL_VERSION + "\n";
}

// A control port of 0 leaves the control part out of the line.
std::string listeningLine(std::uint16_t port, std::uint16_t controlPort) {
    std::string s = "ostrel-panel-sim listening on 127.0.0.1:" + std::to_string(port);
    if (controlPort != 0) {
        s += " control 127.0.0.1:" + std::to_string(controlPort);
    }
    return s;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
    CommandLine cl;
    cl.options.port = kDefaultPanelPort;
    cl.options.controlPort = 0;
    bool passwordGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves `i` on so the
        // loop doesn't read it again. `--port --window` thus fails as a bad port number instead of
        // opening a window.
        const auto value = [&](std::string_view& out) {
            if (i + 1 >= args.size()) {
                cl.error = std::string(a) + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string_view v;
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "--unlimited") {
            // A rate of zero stands for no pacing at all.
            cl.options.pacingMbps = 0.0;
        } else if (a == "--window") {
            cl.window = true;
        } else if (a == "--port" || a == "--control-port") {
            if (!value(v)) {
                return cl;
            }
            std::uint16_t port = 0;
            if (!parseUnsigned<std::uint16_t>(v, 65535, port)) {
                cl.error = std::string(a) + " wants a port number 0..65535";
                return cl;
            }
            (a == "--port" ? cl.options.port : cl.options.controlPort) = port;
        } else if (a == "--seed") {
            if (!value(v)) {
                return cl;
            }
            if (!parseUnsigned<std::uint64_t>(v, UINT64_MAX, cl.options.seed)) {
                cl.error = "--seed wants an unsigned number";
                return cl;
            }
        } else if (a == "--password" || a == "--password-file") {
            if (!value(v)) {
                return cl;
            }
            // Both password options share one flag, so a second one is refused in either order. A
            // repeated --port or --seed simply replaces the earlier value.
            if (passwordGiven) {
                cl.error = "give the password once";
                return cl;
            }
            passwordGiven = true;
            if (a == "--password") {
                cl.options.password = std::string(v);
            } else {
                std::ifstream in{std::string(v)};
                std::string line;
                // An empty file fails here like a missing one, while a file whose first line is
                // blank gives an empty password. Later lines are ignored.
                if (!in || !std::getline(in, line)) {
                    cl.error = "cannot read the password file " + std::string(v);
                    return cl;
                }
                // getline removes only the newline, so a file with Windows line ends would leave a
                // carriage return in the password. Other trailing blanks are kept as part of it.
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                cl.options.password = line;
            }
        } else if (a == "--frame-file") {
            if (!value(v)) {
                return cl;
            }
            // Appended in the order given, which is the order the help text promises for serving
            // them.
            cl.options.frameFiles.emplace_back(std::string(v));
        } else {
            cl.error = "unknown argument " + std::string(a);
            return cl;
        }
    }
    return cl;
}

}  // namespace ostrel::sim
