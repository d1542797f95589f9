#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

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
        if (fd_ >= 0)
            ::close(fd_);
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
    if (!fd.valid())
        return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return Fd(-1);
    return fd;
}

// Reads until `size` bytes or end of file; -1 on a read error.
long readFully(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new temporary file beside `target`; the name is unique among the
// folder's entries because O_EXCL refuses an existing one.
Fd createTemporaryBeside(const fs::path& target, fs::path& tempPath) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = std::to_string(::getpid()) + "." + std::to_string(entropy());
        tempPath = target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
        Fd fd(::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    return Fd(-1);
}

}  // namespace

bool createFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    return fs::create_directory(folder, ec) && !ec;
}

std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    Fd fd = openForReading(file);
    if (!fd.valid())
        return std::nullopt;
    std::string line;
    char chunk[4096];
    while (line.size() < kMaxFirstLineBytes) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        const std::string_view piece(chunk, static_cast<std::size_t>(n));
        const std::size_t end = piece.find_first_of(std::string_view("\n\0", 2));
        line.append(piece.substr(0, end));
        if (end != std::string_view::npos)
            break;
    }
    if (line.size() > kMaxFirstLineBytes)
        line.resize(kMaxFirstLineBytes);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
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

bool writeFileAtomicallyWith(const std::filesystem::path& file, const std::function<bool(int fd)>& fill) {
    // Write through a symbolic link instead of replacing the link itself.
    fs::path target = file;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        fs::path resolved = fs::canonical(file, ec);
        if (ec)
            return false;
        target = std::move(resolved);
    }
    if (target.filename().empty())
        return false;

    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return false;

    fs::path tempPath;
    Fd fd = createTemporaryBeside(target, tempPath);
    if (!fd.valid())
        return false;

    // The old file's permissions hold before any byte lands, so a private
    // file's content is never readable by others, not even in the temporary.
    bool ok = !replacing || ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    try {
        ok = ok && fill(fd.get());
    } catch (...) {
        // A writer that throws (out of memory, say) fails like any other.
        ok = false;
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself durable; the file is already complete, so a
    // failure here does not make the write a failure.
    Fd folder(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> data) {
    return writeFileAtomicallyWith(file, [&](int fd) {
        struct stat written {};
        return writeFully(fd, data.data(), data.size()) && ::fstat(fd, &written) == 0 &&
               static_cast<std::size_t>(written.st_size) == data.size();
    });
}

std::optional<std::size_t> readFileInto(const std::filesystem::path& file, std::span<std::uint8_t> destination) {
    Fd fd = openForReading(file);
    if (!fd.valid())
        return std::nullopt;
    const long n = readFully(fd.get(), destination.data(), destination.size());
    if (n < 0)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

}  // namespace ostrel::platform
