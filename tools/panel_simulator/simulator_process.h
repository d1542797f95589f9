#pragma once
// The simulated panel as a child process on 127.0.0.1, for tests and the qualification harness: started with free
// ports unless told otherwise, its ports read from its listening line, ended in the destructor. Unlike PanelServer in
// the same process, a child can be killed outright in the middle of a frame.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::sim {

struct SimulatorProcessOptions {
    std::filesystem::path program;
    std::uint16_t port = 0;  // 0: a free port
    std::uint64_t seed = 1;
    std::filesystem::path passwordFile;  // keeps the link password off the process list; empty: the panel's default
    std::filesystem::path logFile;       // the simulator's own messages, appended; empty: the caller's stderr
    std::chrono::milliseconds startLimit{20000};
};

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts the program with --unlimited and a free control port, and waits for its listening line.
    bool start(const SimulatorProcessOptions& options, std::string* error);
    // SIGTERM, then SIGKILL after `grace`; reaps the child. The wait status when it ended within the grace, nullopt
    // when it had to be killed or was not running.
    std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // SIGKILL at once, as a power cut of the panel would end it.
    void kill9();
    bool running() const { return pid_ > 0; }

    std::uint16_t port() const { return port_; }
    std::uint16_t controlPort() const { return controlPort_; }
    // The first line the program wrote, for failure messages.
    const std::string& firstLine() const { return firstLine_; }

    // Runs one control command; the answer's lines before "OK", or nullopt on "ERR", a closed channel or 5 s of
    // silence.
    std::optional<std::string> control(std::string_view command) const;
    // One key of the "stats" answer.
    std::optional<std::uint64_t> stat(std::string_view key) const;

private:
    std::optional<int> reap(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t controlPort_ = 0;
    std::string firstLine_;
};

}  // namespace ostrel::sim
