#pragma once
// Small blocking socket helpers shared by the link client, the simulated panel and tests. IPv4 only,
// numeric addresses only (no name lookups). Every wait is bounded by a timeout through poll().
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "wire_protocol.h"

namespace ostrel::detector_link::net {

enum class IoResult { Ok, Closed, Timeout, Cancelled, Error };

// Owns a file descriptor; closes it on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Connects to a dotted IPv4 address within timeoutMs. When wakeFd (>= 0) becomes readable, shouldCancel is
// called (it should drain wakeFd); true ends the wait with Cancelled, false keeps waiting on the same attempt.
// The returned socket is blocking, with TCP_NODELAY set.
struct ConnectResult {
    IoResult result = IoResult::Error;
    Fd fd;
};
ConnectResult connectTo(const std::string& address, std::uint16_t port, int timeoutMs, int wakeFd = -1,
                        const std::function<bool()>& shouldCancel = {});

// Listens on 127.0.0.1:port (0 picks a free port, reported in boundPort).
Fd listenLoopback(std::uint16_t port, std::uint16_t& boundPort, int backlog = 4);
// Accepts one connection within timeoutMs (negative: wait forever).
Fd acceptWithTimeout(int listenFd, int timeoutMs);

// Sends every byte; the whole call is bounded by timeoutMs.
IoResult sendAll(int fd, std::span<const std::uint8_t> bytes, int timeoutMs);
// Reads exactly bytes.size() bytes; the whole call is bounded by timeoutMs.
IoResult readExactly(int fd, std::span<std::uint8_t> bytes, int timeoutMs);

// Reads one whole message (header checked before the payload is read). BadMessage means the header failed
// its checks; the stream cannot be trusted after that.
enum class ReadMessageResult { Ok, Closed, Timeout, Error, BadMessage };
ReadMessageResult readMessage(int fd, wire::Header& header, std::vector<std::uint8_t>& payload, int timeoutMs);

}  // namespace ostrel::detector_link::net
