/*
 * Writes lines to a size-bounded log through a raw descriptor and shifts full files to numbered
 * names. append() drives it: it opens the file on demand, calls rotate() when the line would not
 * fit, then writes. An fd_ below 0 means closed, and a failed append() leaves it so, which makes
 * the next one start again from open(). open() and rotate() return an empty string for success and
 * the reason otherwise.
 */
#include "rotating_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Creates the missing folders above the log, each for the user only; existing ones stay as they are.
std::string createFolders(const fs::path& folder) {
    // The recursion climbs to the first existing folder or an empty path, then creates the missing
    // ones from the top down.
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return {};
    }
    if (std::string error = createFolders(folder.parent_path()); !error.empty()) {
        return error;
    }
    // EEXIST passes because another process may create the folder between the check above and this
    // call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + folder.string() + ": " + describe(errno);
    }
    return {};
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path file, std::uintmax_t maxBytes, int oldFiles)
    : file_(std::move(file)), maxBytes_(std::max<std::uintmax_t>(maxBytes, 1)), oldFiles_(std::max(oldFiles, 0)) {}

RotatingLogFile::~RotatingLogFile() {
    close();
}

std::filesystem::path RotatingLogFile::oldFile(int n) const {
    return fs::path(file_.string() + "." + std::to_string(n));
}

void RotatingLogFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string RotatingLogFile::open() {
    if (std::string error = createFolders(file_.parent_path()); !error.empty()) {
        return error;
    }
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return describe(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    fd_ = fd;
    // Bytes already in the file count towards the bound, so a restart does not begin a new
    // allowance.
    size_ = static_cast<std::uintmax_t>(info.st_size);
    return {};
}

std::string RotatingLogFile::rotate() {
    close();
    std::error_code ec;
    if (oldFiles_ == 0) {
        fs::remove(file_, ec);
    } else {
        fs::remove(oldFile(oldFiles_), ec);
        // Highest number first, so each target name is already free: with oldFiles_ 3, .3 is
        // removed, .2 becomes .3, .1 becomes .2, then the log becomes .1.
        for (int n = oldFiles_ - 1; n >= 1; --n) {
            fs::rename(oldFile(n), oldFile(n + 1), ec);  // a gap in the numbers is no error
        }
        fs::rename(file_, oldFile(1), ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return "cannot rename it to " + oldFile(1).string() + ": " + ec.message();
        }
    }
    return open();
}

std::string RotatingLogFile::append(std::string_view line) {
    if (fd_ < 0) {
        if (std::string error = open(); !error.empty()) {
            return error;
        }
    }
    // With maxBytes_ 100 and size_ 90, a line of 10 bytes still fits and one of 11 rotates. An
    // empty file takes a line of any length, since rotating could not make more room.
    if (size_ > 0 && size_ + line.size() > maxBytes_) {
        // Another console may append to the same file: rotate on the size the file really has.
        struct stat info {};
        if (::fstat(fd_, &info) == 0) {
            size_ = static_cast<std::uintmax_t>(info.st_size);
        }
        if (size_ > 0 && size_ + line.size() > maxBytes_) {
            if (std::string error = rotate(); !error.empty()) {
                close();
                return error;
            }
        }
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk. The code is
            // saved before close(), which may change errno.
            const int error = n < 0 ? errno : ENOSPC;
            close();
            return describe(error);
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += done;
    return {};
}

}  // namespace ostrel::platform
