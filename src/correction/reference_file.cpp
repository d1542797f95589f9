/*
 * Loads a file into the caller's buffer and skips the read when the same file is already there.
 * load compares the open file's identity, the buffer address and the limit with those of the last
 * remembered read. It cannot see changes made to the buffer itself, so a caller that alters the
 * bytes must not count on a repeated load to restore them.
 */
#include "reference_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace ostrel::correction {
namespace {

std::int64_t nanoseconds(const timespec& t) {
    // The seconds are widened before multiplying, so the product is 64-bit: 2 s and 5 ns give
    // 2,000,000,005.
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

FileIdentity identityOf(const struct stat& info) {
    // The change time is included because a program can set the modification time back after a
    // write, but the change time still moves.
    return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// Reads until `size` bytes or the end of the file; nullopt on a read error.
std::optional<std::size_t> readFully(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // A read may return fewer bytes than asked for, so the next one continues behind them.
        done += static_cast<std::size_t>(n);
    }
    return done;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // Copying is barred because two owners would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool modifiedRecently(const FileIdentity& identity) {
    // A modification time in the future gives a negative age, which also counts as recent.
    return nowNs() - identity.modifiedNs < std::chrono::nanoseconds(kRecentWriteWindow).count();
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& hostPath) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return identityOf(info);
}

ReferenceLoad ReferenceFile::load(const std::filesystem::path& hostPath, std::span<std::uint8_t> buffer,
                                  std::size_t limit) {
    // The limit never exceeds the buffer, so the read cannot run past its end.
    limit = std::min(limit, buffer.size());
    // The identity is taken from the open file, so it belongs to exactly what is read.
    const Descriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return {};
    }
    const FileIdentity identity = identityOf(info);
    if (last_ && last_->identity == identity && last_->buffer == buffer.data() && last_->limit == limit) {
        return {true, false, last_->bytes};
    }
    // Forgotten before the first byte is overwritten, so a failed read cannot leave a match for
    // contents that are gone.
    last_.reset();
    const std::optional<std::size_t> bytes = readFully(fd.get(), buffer.data(), limit);
    if (!bytes) {
        // Some bytes may have arrived: the buffer no longer holds the last file.
        return {};
    }
    // Another write soon after could leave the same timestamps and size, so a fresh file is not
    // remembered and the next load reads it again.
    if (!modifiedRecently(identity)) {
        last_ = Last{identity, buffer.data(), limit, *bytes};
    }
    return {true, true, *bytes};
}

}  // namespace ostrel::correction
