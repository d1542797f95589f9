#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether close succeeded (it can report a failed write).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens a regular file (or anything but a folder) for reading.
Fd openForReading(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return Fd(-1);
    }
    return fd;
}

// Reads until `size` bytes or end of file; -1 on a read error.
long readFully(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Asks the filesystem for the blocks of `size` bytes before they are written, so it finds them in one go rather
// than page by page as the write goes (on ext4 a frame is written in three quarters of the time). The file's size
// is left as it is; where this is not supported or the disk is full, the write itself finds out.
void reserveBlocks(int fd, std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
#else
    (void)fd;
    (void)size;
#endif
}

// Creates a new temporary file beside `target`; the name is unique among the
// folder's entries because O_EXCL refuses an existing one.
Fd createTemporaryBeside(const fs::path& target, fs::path& tempPath) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = std::to_string(::getpid()) + "." + std::to_string(entropy());
        tempPath = target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
        Fd fd(::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid() || errno != EEXIST) {
            return fd;
        }
    }
    return Fd(-1);
}

bool inGroup(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Gives the new file the old file's owner and group where they differ from the caller's. Only the superuser may
// give a file away; anyone else fails here rather than silently taking over a file that was not theirs.
bool keepOwner(int fd, const struct stat& old) {
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0) {
        return false;
    }
    if (fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid) {
        return true;
    }
    return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Puts the finished temporary file under `target` unless something is there already; tempLeft tells whether the
// temporary name still exists.
WholeFileOutcome putInPlaceIfFree(const fs::path& tempPath, const fs::path& target, bool& tempLeft) {
    tempLeft = true;
    if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        tempLeft = false;
        return WholeFileOutcome::Written;
    }
    if (errno == EEXIST) {
        return WholeFileOutcome::Exists;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return WholeFileOutcome::Incomplete;
    }
    // A file system without the no-replace rename: a hard link is refused as well when the name is taken.
    if (::link(tempPath.c_str(), target.c_str()) == 0) {
        return WholeFileOutcome::Written;
    }
    return errno == EEXIST ? WholeFileOutcome::Exists : WholeFileOutcome::Incomplete;
}

}  // namespace

bool createFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    return fs::create_directory(folder, ec) && !ec;
}

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    Fd fd = openForReading(file);
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::string line;
    char chunk[4096];
    while (line.size() < kMaxFirstLineBytes) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        const std::string_view piece(chunk, static_cast<std::size_t>(n));
        const std::size_t end = piece.find_first_of(std::string_view("\n\0", 2));
        line.append(piece.substr(0, end));
        if (end != std::string_view::npos) {
            break;
        }
    }
    if (line.size() > kMaxFirstLineBytes) {
        line.resize(kMaxFirstLineBytes);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::filesystem::path executablePath() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::filesystem::path currentDirectory() {
    std::error_code ec;
    fs::path path = fs::current_path(ec);
    return ec ? fs::path() : path;
}

bool modeAllowsWriting(const struct stat& file) {
    const uid_t user = ::geteuid();
    if (user == 0) {
        return (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    if (file.st_uid == user) {
        return (file.st_mode & S_IWUSR) != 0;
    }
    if (inGroup(file.st_gid)) {
        return (file.st_mode & S_IWGRP) != 0;
    }
    return (file.st_mode & S_IWOTH) != 0;
}

WholeFileResult writeFileWhole(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                               WholeFileOptions options) {
    const bool createOnly = options.target == WholeFileTarget::CreateOnly;
    fs::path target = file;
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(file, ec);
    if (createOnly && fs::exists(link)) {
        return {WholeFileOutcome::Exists, {}, {}};
    }
    if (fs::is_symlink(link)) {
        // Write through a symbolic link instead of replacing the link itself.
        fs::path resolved = fs::canonical(file, ec);
        if (ec) {
            return {};
        }
        target = std::move(resolved);
    }
    if (target.filename().empty()) {
        return {};
    }

    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode)) {
            return {};
        }
        if (createOnly) {
            return {WholeFileOutcome::Exists, {}, {}};
        }
        // A rename would go over the file whatever its mode; create-or-truncate would be refused.
        if (!modeAllowsWriting(old)) {
            return {WholeFileOutcome::ReadOnly, {}, {}};
        }
    }

    fs::path tempPath;
    Fd fd = createTemporaryBeside(target, tempPath);
    HeldFile replaced;
    if (!fd.valid()) {
        return {};
    }

    // The old file's owner and permissions hold before any byte lands, so a private file's content is never
    // readable by others, not even in the temporary. The owner goes first: a change of owner clears set-id bits.
    bool ok = !replacing || keepOwner(fd.get(), old);
    ok = ok && (!replacing || ::fchmod(fd.get(), old.st_mode & 07777) == 0);
    try {
        ok = ok && fill(fd.get());
    } catch (...) {
        // A writer that throws (out of memory, say) fails like any other.
        ok = false;
    }
    const bool flushNow = options.flush == WholeFileFlush::Now;
    ok = ok && (!flushNow || ::fsync(fd.get()) == 0);
    ok = fd.close() && ok;
    WholeFileOutcome outcome = WholeFileOutcome::Incomplete;
    bool tempLeft = true;
    if (ok && createOnly) {
        outcome = putInPlaceIfFree(tempPath, target, tempLeft);
    } else if (ok) {
        if (replacing && options.holdReplaced) {
            // Not opened, the old file is released by the rename as before.
            replaced = HeldFile(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        }
        if (::rename(tempPath.c_str(), target.c_str()) == 0) {
            outcome = WholeFileOutcome::Written;
            tempLeft = false;
        }
    }
    if (tempLeft) {
        ::unlink(tempPath.c_str());  // after a hard link was put in place, the file stays under its new name
    }
    if (outcome != WholeFileOutcome::Written) {
        return {outcome, {}, {}};
    }
    if (flushNow) {
        // Make the new name itself durable; the file is already complete, so a failure here does not make the
        // write a failure.
        Fd folder(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) {
            ::fsync(folder.get());
        }
    }
    return {WholeFileOutcome::Written, std::move(target), std::move(replaced)};
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void HeldFile::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

WholeFileResult writeFileWhole(const std::filesystem::path& file, std::span<const std::uint8_t> data,
                               WholeFileOptions options) {
    return writeFileWhole(
        file,
        [&](int fd) {
            struct stat written {};
            reserveBlocks(fd, data.size());
            return writeFully(fd, data.data(), data.size()) && ::fstat(fd, &written) == 0 &&
                   static_cast<std::size_t>(written.st_size) == data.size();
        },
        options);
}

bool writeFileAtomicallyWith(const std::filesystem::path& file, const std::function<bool(int fd)>& fill) {
    return writeFileWhole(file, fill).outcome == WholeFileOutcome::Written;
}

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> data) {
    return writeFileWhole(file, data).outcome == WholeFileOutcome::Written;
}

std::optional<std::size_t> readFileInto(const std::filesystem::path& file, std::span<std::uint8_t> destination) {
    Fd fd = openForReading(file);
    if (!fd.valid()) {
        return std::nullopt;
    }
    const long n = readFully(fd.get(), destination.data(), destination.size());
    if (n < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(n);
}

}  // namespace ostrel::platform
