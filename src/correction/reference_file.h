#pragma once
// A calibration reference (bright or dark frame) loaded into one of the page's buffers. The chain must use the file
// as it is at each frame, but reading two frames from disk every time is most of its budget; so the file is opened
// for every frame and read again only when it is not the file last read (device, inode, size, modification and
// change times to the nanosecond). A file modified within the last two seconds before it was read is read again
// next time, since a second write within one tick of the file system's clock would leave its times unchanged.
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace ostrel::correction {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an existing regular file (or what a symbolic link points to); nullopt otherwise.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& hostPath);

// A file whose modification lies this close to the moment it was read may change again unseen.
inline constexpr std::chrono::seconds kRecentWriteWindow{2};
bool modifiedRecently(const FileIdentity& identity);

struct ReferenceLoad {
    bool opened = false;    // false: the file cannot be opened (the buffer is untouched)
    bool reread = false;    // the buffer was filled from the file now (else it still holds the last read)
    std::size_t bytes = 0;  // how many bytes of the file the buffer holds from its start
};

class ReferenceFile {
public:
    // Brings the first `limit` bytes of buffer up to date with the file at hostPath: up to `limit` bytes are read
    // from its start; a shorter file leaves the rest of the buffer as it was.
    ReferenceLoad load(const std::filesystem::path& hostPath, std::span<std::uint8_t> buffer, std::size_t limit);
    // Forget the file last read, so the next load reads.
    void forget() { last_.reset(); }

private:
    struct Last {
        FileIdentity identity;
        const std::uint8_t* buffer = nullptr;
        std::size_t limit = 0;
        std::size_t bytes = 0;
    };
    std::optional<Last> last_;
};

}  // namespace ostrel::correction
