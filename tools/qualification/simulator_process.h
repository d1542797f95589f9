#pragma once
// The simulated panel as a child process on 127.0.0.1, so it can be killed outright in the middle of a frame, and
// its control channel as a line client.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::qualify {

struct SimulatorOptions {
    std::filesystem::path program;
    std::filesystem::path passwordFile;  // keeps the link password off the process list
    std::filesystem::path logFile;       // the simulator's own messages, appended
    std::uint64_t seed = 1;
    std::uint16_t port = 0;  // 0: a free port
};

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts the program with --unlimited and waits (at most 20 s) for its listening line.
    bool start(const SimulatorOptions& options, std::string* error);
    // SIGTERM, then SIGKILL after 5 s; reaps the child.
    void stop();
    // SIGKILL at once, as a power cut of the panel would end it.
    void kill9();
    bool running() const { return pid_ > 0; }

    std::uint16_t port() const { return port_; }
    std::uint16_t controlPort() const { return controlPort_; }

    // Runs one control command; the answer's lines before "OK", or nullopt on "ERR", a closed channel or 5 s of
    // silence.
    std::optional<std::string> control(std::string_view command) const;
    // One key of the "stats" answer.
    std::optional<std::uint64_t> stat(std::string_view key) const;

private:
    void reap(int waitMs);

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t controlPort_ = 0;
};

}  // namespace ostrel::qualify
