/*
 * Runs the panel simulator as a child process and talks to its control port. start() forks it with
 * a pipe as its stdout and learns both ports from the first line it prints; control() then opens a
 * new connection for each command, and stat() picks one number out of the "stats" answer. stop()
 * and kill9() both end in reap(), which collects the child and closes the pipe. A pid_ of zero or
 * less means there is no child to signal.
 */
#include "simulator_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace ostrel::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Reads up to a line end from fd, waiting at most until `end`.
std::optional<std::string> readLine(int fd, Clock::time_point end) {
    std::string line;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Less than a millisecond left rounds down to 0, so poll gets at least 1 and does not
        // spin.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) {
            continue;
        }
        char ch = 0;
        // One byte at a time, so nothing after the line end is consumed and the next call on the
        // same fd starts at the next line. End of file drops a partial line.
        const ssize_t n = read(fd, &ch, 1);
        if (n <= 0) {
            return std::nullopt;
        }
        if (ch == '\n') {
            return line;
        }
        line += ch;
    }
    return std::nullopt;
}

// The ports are written only on success. Reading into unsigned lets 70000 be refused instead of
// wrapping to 4464, and 0 is refused because control() takes it as having no port.
bool parseListening(const std::string& line, std::uint16_t& port, std::uint16_t& controlPort) {
    unsigned a = 0, b = 0;
    if (std::sscanf(line.c_str(), "ostrel-panel-sim listening on 127.0.0.1:%u control 127.0.0.1:%u", &a, &b) != 2) {
        return false;
    }
    if (a == 0 || b == 0 || a > 65535 || b > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(a);
    controlPort = static_cast<std::uint16_t>(b);
    return true;
}

}  // namespace

SimulatorProcess::~SimulatorProcess() {
    stop();
}

// On failure the reason is written through error, so it must not be null. Linux ties the
// parent-death signal to the forking thread, so call this from a thread that outlives the child.
bool SimulatorProcess::start(const SimulatorProcessOptions& options, std::string* error) {
    stop();
    port_ = 0;
    controlPort_ = 0;
    firstLine_.clear();
    int out[2];
    // Close-on-exec keeps other programs this process starts from holding the write end, which
    // would hide the end of file when the child dies.
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    std::vector<std::string> args = {
        options.program.string(),     "--port",     std::to_string(options.port), "--control-port", "0", "--seed",
        std::to_string(options.seed), "--unlimited"};
    if (!options.passwordFile.empty()) {
        args.push_back("--password-file");
        args.push_back(options.passwordFile.string());
    }
    // Built before the fork: the child of a threaded parent may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string logFile = options.logFile.string();
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // A caller that dies takes the panel with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The duplicate does not inherit close-on-exec, so stdout survives execv while both
        // original pipe ends close.
        dup2(out[1], STDOUT_FILENO);
        if (!logFile.empty()) {
            const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (log >= 0) {
                dup2(log, STDERR_FILENO);
            }
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. The pipe closes
        // with the child, so start() fails at once rather than after startLimit.
        _exit(127);
    }
    // While the parent held its own write end, readLine would never see end of file.
    close(out[1]);
    pid_ = pid;
    const auto line = readLine(out[0], Clock::now() + options.startLimit);
    // Kept open until the child is reaped, so its last line on the way out finds a reader.
    stdout_ = out[0];
    firstLine_ = line.value_or("");
    if (!line || !parseListening(*line, port_, controlPort_)) {
        *error = "the simulator did not report its ports (first line: \"" + firstLine_ + "\")";
        if (!logFile.empty()) {
            *error += ", see " + logFile;
        }
        // The child may still be running here; pid_ and stdout_ are already set, so this ends it
        // and closes the pipe.
        kill9();
        return false;
    }
    return true;
}

// Checks every 10 ms until wait has passed, then kills. The result is the raw waitpid status, not
// an exit code, and is empty when the kill here was needed.
std::optional<int> SimulatorProcess::reap(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    std::optional<int> status;
    while (!status) {
        int s = 0;
        if (waitpid(pid_, &s, WNOHANG) == pid_) {
            status = s;
        } else if (Clock::now() >= end) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!status) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (stdout_ >= 0) {
        close(stdout_);
        stdout_ = -1;
    }
    return status;
}

std::optional<int> SimulatorProcess::stop(std::chrono::milliseconds grace) {
    // Guards kill() as well: a pid of 0 would signal the caller's own process group, and -1 every
    // process it may signal.
    if (pid_ <= 0) {
        return std::nullopt;
    }
    kill(pid_, SIGTERM);
    return reap(grace);
}

void SimulatorProcess::kill9() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGKILL);
    reap(std::chrono::seconds(5));
}

// Collects lines until "OK" and returns them, each with its line end. A bare "OK" gives an empty
// string, while an "ERR" line, a closed connection or a timeout gives no value.
std::optional<std::string> SimulatorProcess::control(std::string_view command) const {
    if (controlPort_ == 0) {
        return std::nullopt;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(controlPort_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = std::string(command) + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            std::string body;
            // One deadline for the whole answer, however many lines it has.
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (auto l = readLine(fd, end)) {
                if (*l == "OK") {
                    answer = body;
                    break;
                }
                if (l->rfind("ERR", 0) == 0) {
                    break;
                }
                body += *l + "\n";
            }
        }
    }
    close(fd);
    return answer;
}

std::optional<std::uint64_t> SimulatorProcess::stat(std::string_view key) const {
    const auto text = control("stats");
    if (!text) {
        return std::nullopt;
    }
    // The leading space makes the key match as a whole word, also at the start of the text. For
    // "sent" in "unsent=5 sent=7", the search skips "unsent=" and strtoull reads 7, stopping at
    // the first non-digit.
    const std::string wanted = " " + std::string(key) + "=";
    const std::string line = " " + *text;
    const auto at = line.find(wanted);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(line.c_str() + at + wanted.size(), nullptr, 10);
}

}  // namespace ostrel::sim
