#pragma once
// A text file that a program appends lines to, kept to a bounded size: once the next line would take the file
// past its bound, it becomes <name>.1 (an older <name>.1 becomes <name>.2, and so on; the oldest goes) and a new
// file is started. Each line reaches the file with one write, so nothing waits in a buffer of ours when the
// program ends abruptly.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::platform {

class RotatingLogFile {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kDefaultOldFiles = 3;

    // Nothing is opened or created until the first line. `maxBytes` below 1 counts as 1; `oldFiles` below 0 as 0
    // (the full file is then emptied instead of kept).
    explicit RotatingLogFile(std::filesystem::path file, std::uintmax_t maxBytes = kDefaultMaxBytes,
                             int oldFiles = kDefaultOldFiles);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends `line` as it is (the caller ends it with a line feed), creating the file (mode 0600) and its missing
    // folders (0700) when needed. Empty when written, otherwise why not; a failed line is lost, and the next line
    // tries again from opening the file.
    std::string append(std::string_view line);

    const std::filesystem::path& path() const { return file_; }
    // <file>.<n>, n from 1 (the newest old file) to the number of old files kept.
    std::filesystem::path oldFile(int n) const;

private:
    std::string open();
    std::string rotate();
    void close();

    std::filesystem::path file_;
    std::uintmax_t maxBytes_;
    int oldFiles_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

}  // namespace ostrel::platform
