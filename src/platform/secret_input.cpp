/*
 * Reads one line as a secret, either from the controlling terminal with echo off or from a given
 * descriptor; both ways share readLineFrom(). The terminal path wraps that read in a fixed order:
 * catch signals, silence echo, read, restore the terminal, restore the handlers, raise a caught
 * signal again. caughtSignal links the handler to the read loop, which gives up once it is set.
 */
#include "secret_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace ostrel::platform {

namespace {

// The handler does nothing but store to this; volatile sig_atomic_t is a type that a signal
// handler may write.
volatile sig_atomic_t caughtSignal = 0;

void rememberSignal(int signal) {
    caughtSignal = signal;
}

constexpr std::array<int, 4> kInterrupts = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Reads up to a line end into a fixed buffer that is wiped afterwards, so no
// copy of the secret is left behind in freed memory.
SecretRead readLineFrom(int fd) {
    SecretRead result;
    std::array<char, kMaxSecretBytes + 1> buffer{};
    std::size_t used = 0;
    bool ended = false;
    bool tooLong = false;
    while (!ended) {
        char c = 0;
        // One byte at a time, so nothing after the line end is taken from the descriptor.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR && caughtSignal == 0) {
                continue;
            }
            result.error = SecretReadError::ReadFailed;
            break;
        }
        if (n == 0) {
            if (used == 0 && !tooLong) {
                result.error = SecretReadError::EndOfInput;
            }
            break;
        }
        if (c == '\n') {
            ended = true;
        } else if (used < buffer.size()) {
            buffer[used++] = c;
        } else {
            // Reading goes on to the line end, so the rest of an overlong line is not taken for
            // the next one.
            tooLong = true;
        }
    }
    // The buffer's one extra byte is for this '\r': 1024 bytes plus "\r\n" fill all 1025 and come
    // down to 1024, while 1025 other bytes are TooLong.
    if (used > 0 && buffer[used - 1] == '\r') {
        --used;
    }
    if (result.ok() && (tooLong || used > kMaxSecretBytes)) {
        result.error = SecretReadError::TooLong;
    }
    if (result.ok()) {
        result.text.assign(buffer.data(), used);
    }
    sodium_memzero(buffer.data(), buffer.size());
    return result;
}

}  // namespace

SecretRead readSecretFromTerminal(const std::string& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return {{}, SecretReadError::NoTerminal};
    }
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        ::close(tty);
        return {{}, SecretReadError::NoTerminal};
    }

    // A signal while echo is off must not leave the terminal silent: catch it,
    // restore the terminal, then raise it again.
    caughtSignal = 0;
    struct sigaction catcher {};
    // sa_flags stays 0, without SA_RESTART, so a signal makes the blocked read() fail with EINTR
    // instead of resuming.
    catcher.sa_handler = rememberSignal;
    sigemptyset(&catcher.sa_mask);
    std::array<struct sigaction, kInterrupts.size()> previous{};
    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &catcher, &previous[i]);
    }

    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    silent.c_lflag |= ICANON;
    SecretRead result;
    // TCSAFLUSH also drops input typed before echo went off.
    if (::write(tty, prompt.data(), prompt.size()) < 0 || ::tcsetattr(tty, TCSAFLUSH, &silent) != 0) {
        result.error = SecretReadError::NoTerminal;
    } else {
        result = readLineFrom(tty);
        ::tcsetattr(tty, TCSAFLUSH, &saved);
        // The operator's own Enter was not echoed, so the cursor still stands on the prompt's
        // line.
        [[maybe_unused]] const ssize_t newline = ::write(tty, "\n", 1);
    }
    ::close(tty);

    for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
        ::sigaction(kInterrupts[i], &previous[i], nullptr);
    }
    // Raised only now, with the earlier handlers back, so the signal has its usual effect. If the
    // process survives it, the caller gets ReadFailed and no text.
    if (caughtSignal != 0) {
        wipeSecret(result.text);
        ::raise(caughtSignal);
        result.error = SecretReadError::ReadFailed;
    }
    return result;
}

SecretRead readSecretLine(int fd) {
    return readLineFrom(fd);
}

void wipeSecret(std::string& text) {
    if (!text.empty()) {
        sodium_memzero(text.data(), text.size());
    }
    text.clear();
}

}  // namespace ostrel::platform
