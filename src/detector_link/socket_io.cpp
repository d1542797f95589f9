/*
 * Opens, accepts and uses IPv4 TCP sockets with a time limit on the waits, which are made in
 * poll() rather than in the socket calls. connectTo() connects in non-blocking mode and hands back
 * a blocking socket; sendAll() and readExactly() ask for non-blocking behaviour call by call and
 * wait in between. Each of these three fixes one deadline at its start, so slow progress does not
 * extend it. readMessage() builds on readExactly() to fetch a header and then the payload length
 * it announces.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace ostrel::detector_link::net {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait forever". Less than a
// millisecond left counts as 0, which makes poll() check once without waiting.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd; Ok when ready.
IoResult waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        // poll() also reports errors and hang-ups that were not asked for. They count as ready,
        // and the send or recv that follows brings out the actual error.
        if (n > 0) {
            return IoResult::Ok;
        }
        if (n == 0) {
            return IoResult::Timeout;
        }
        // After a signal the loop polls again with the time that is left, so signals do not
        // lengthen the wait.
        if (errno != EINTR) {
            return IoResult::Error;
        }
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

// Gives the descriptor up without closing it; the caller must close it from now on.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the old descriptor before taking the new one, so never pass the one already held: it
// would be kept after being closed. A negative value means empty.
void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// The address must be a dotted IPv4 number, as no name is looked up. A bad address or port 0 ends
// the call before a socket is opened.
ConnectResult connectTo(const std::string& address, std::uint16_t port, int timeoutMs, int wakeFd,
                        const std::function<bool()>& shouldCancel) {
    ConnectResult out;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (port == 0 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return out;
    }

    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return out;
    }
    // A non-blocking connect normally reports EINPROGRESS and finishes in the background; if it
    // succeeds at once, the waiting is skipped.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            return out;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p[2] = {{fd.get(), POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, remainingMs(deadline));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return out;
            }
            if (n == 0) {
                out.result = IoResult::Timeout;
                return out;
            }
            // Checked before the socket, so a cancel wins over a connection that completes at the
            // same moment. Without a shouldCancel function any wake-up cancels.
            if (wakeFd >= 0 && (p[1].revents & POLLIN) && (!shouldCancel || shouldCancel())) {
                out.result = IoResult::Cancelled;
                return out;
            }
            if (p[0].revents != 0) {
                break;
            }
        }
        // The socket also becomes writable when the attempt failed; SO_ERROR tells success from
        // refusal.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return out;
        }
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return out;
    }
    // Small messages go out at once instead of waiting to be merged. The result is ignored because
    // the connection works without it.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out.result = IoResult::Ok;
    out.fd = std::move(fd);
    return out;
}

// Reachable from this machine only. With port 0 the system picks a free port, and boundPort
// receives the real one; it is left untouched on failure.
Fd listenLoopback(std::uint16_t port, std::uint16_t& boundPort, int backlog) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return {};
    }
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return {};
    }
    if (::listen(fd.get(), backlog) != 0) {
        return {};
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return {};
    }
    boundPort = ntohs(addr.sin_port);
    return fd;
}

// Timeout and failure both give an empty Fd, so the caller cannot tell them apart.
Fd acceptWithTimeout(int listenFd, int timeoutMs) {
    for (;;) {
        pollfd p{listenFd, POLLIN, 0};
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        Fd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (fd.valid()) {
            const int one = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return fd;
    }
}

// After any result but Ok, part of the bytes may already be sent, so the stream may stop in the
// middle of a message.
IoResult sendAll(int fd, std::span<const std::uint8_t> bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns the SIGPIPE of a closed connection, which would by default end the
        // process, into EPIPE, reported below as Closed.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const IoResult w = waitFor(fd, POLLOUT, deadline);
            if (w != IoResult::Ok) {
                return w;
            }
            continue;
        }
        return (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? IoResult::Closed : IoResult::Error;
    }
    return IoResult::Ok;
}

IoResult readExactly(int fd, std::span<std::uint8_t> bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::recv(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // At least one byte was asked for, so 0 means the peer closed, even if part of the buffer
        // is already filled.
        if (n == 0) {
            return IoResult::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const IoResult w = waitFor(fd, POLLIN, deadline);
            if (w != IoResult::Ok) {
                return w;
            }
            continue;
        }
        return errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
    }
    return IoResult::Ok;
}

// timeoutMs applies to header and payload separately, so a call can take up to twice as long.
// After BadMessage the payload is still unread and the next read would not start at a header.
ReadMessageResult readMessage(int fd, wire::Header& header, std::vector<std::uint8_t>& payload, int timeoutMs) {
    const auto toResult = [](IoResult r) {
        switch (r) {
            case IoResult::Ok:
                return ReadMessageResult::Ok;
            case IoResult::Closed:
                return ReadMessageResult::Closed;
            case IoResult::Timeout:
                return ReadMessageResult::Timeout;
            default:
                return ReadMessageResult::Error;
        }
    };
    std::array<std::uint8_t, wire::kHeaderSize> raw{};
    if (const IoResult r = readExactly(fd, raw, timeoutMs); r != IoResult::Ok) {
        return toResult(r);
    }
    if (wire::decodeHeader(raw, header) != wire::HeaderError::None) {
        return ReadMessageResult::BadMessage;
    }
    // Drops what an earlier message left in the vector. With length 0 the read below returns Ok
    // without touching the socket.
    payload.resize(header.length);
    return toResult(readExactly(fd, payload, timeoutMs));
}

}  // namespace ostrel::detector_link::net
