#include "whole_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace ostrel::correction {
namespace {

namespace fs = std::filesystem;

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file beside target that no one else has open (O_EXCL); -1 when none can be made.
int createBeside(const fs::path& target, fs::path& tempPath) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                           std::to_string(entropy()) + ".tmp");
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

WriteOutcome replaceWholeFile(const fs::path& hostPath, std::span<const std::uint8_t> bytes, FileFlusher& flusher,
                              const std::string& logicalPath) {
    fs::path target = hostPath;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(hostPath, ec))) {
        target = fs::weakly_canonical(hostPath, ec);
        if (ec) {
            return WriteOutcome::CannotCreate;
        }
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (target.filename().empty() || (replacing && S_ISDIR(old.st_mode))) {
        return WriteOutcome::CannotCreate;
    }

    fs::path tempPath;
    const int fd = createBeside(target, tempPath);
    if (fd < 0) {
        return WriteOutcome::CannotCreate;
    }
    struct stat written {};
    bool ok = writeFully(fd, bytes.data(), bytes.size());
    ok = ok && (!replacing || ::fchmod(fd, old.st_mode & 07777) == 0);
    ok = ok && ::fstat(fd, &written) == 0 && static_cast<std::size_t>(written.st_size) == bytes.size();
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return WriteOutcome::Incomplete;
    }
    flusher.flushLater(target, logicalPath);
    return WriteOutcome::Written;
}

}  // namespace ostrel::correction
