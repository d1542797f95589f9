#pragma once
// Small file-system services the console uses on host paths. None of them
// throws; each reports failure in its result.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

struct stat;

namespace ostrel::platform {

// Longest first line readFirstLine returns; a longer line is cut there.
inline constexpr std::size_t kMaxFirstLineBytes = 64 * 1024;

// Creates one folder level. False when it already exists or cannot be made.
bool createFolder(const std::filesystem::path& folder);

// The first line without its line end ("\n" or "\r\n"); stops at a NUL byte
// and after kMaxFirstLineBytes. nullopt when the file cannot be opened for
// reading (folders included). An empty file gives an empty line.
std::optional<std::string> readFirstLine(const std::filesystem::path& file);

// This process's executable (from /proc/self/exe); empty when unknown.
std::filesystem::path executablePath();

// The process's current directory; empty when unknown.
std::filesystem::path currentDirectory();

// How a whole-file write ended.
enum class WholeFileOutcome {
    Written,       // the file holds the bytes
    ReadOnly,      // an existing file whose mode bits deny the caller writing (modeAllowsWriting); untouched
    Exists,        // CreateOnly: something is there already; untouched
    CannotCreate,  // nothing could be made beside the target (missing folder, no permission, a folder there)
    Incomplete,    // the bytes could not all be written, flushed, owned as before or put in place; the old file stays
};

enum class WholeFileTarget {
    CreateOrReplace,  // an existing file is replaced, keeping its owner, group and mode
    CreateOnly,       // the file must not exist yet; an existing one is never replaced
};

enum class WholeFileFlush {
    Now,       // the file and its folder are flushed to disk before the call returns
    ByCaller,  // the caller flushes the written file later (FileFlusher)
};

struct WholeFileOptions {
    WholeFileTarget target = WholeFileTarget::CreateOrReplace;
    WholeFileFlush flush = WholeFileFlush::Now;
    // Keep the replaced file open past the rename, so that freeing its storage (which the rename would otherwise
    // do on the spot, some milliseconds for a frame) happens when the caller lets it go, on a thread of its choice.
    bool holdReplaced = false;
};

// An open file descriptor, closed when this goes or on reset().
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(int fd) : fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { reset(); }
    void reset();
    bool held() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct WholeFileResult {
    WholeFileOutcome outcome = WholeFileOutcome::CannotCreate;
    std::filesystem::path file;  // what was written (the file a symbolic link points to); empty unless Written
    HeldFile replaced;           // the file it replaced, when asked for and there was one
};

// Writes `file` whole or not at all: `fill` writes the content through `fd`, a new temporary file beside the
// target opened for reading and writing at offset 0, and returns false on any failure (it must not close `fd`;
// it may duplicate it). The temporary file is then put in place in one step, so no reader ever sees half a file.
// A symbolic link is written through. An existing file is refused when the caller may not write it, and
// otherwise keeps its owner, group and mode bits (the temporary file has them before any byte lands). On any
// failure nothing but the old file is left.
WholeFileResult writeFileWhole(const std::filesystem::path& file, const std::function<bool(int fd)>& fill,
                               WholeFileOptions options = {});
WholeFileResult writeFileWhole(const std::filesystem::path& file, std::span<const std::uint8_t> data,
                               WholeFileOptions options = {});

// writeFileWhole with the defaults, true when Written.
bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> data);
bool writeFileAtomicallyWith(const std::filesystem::path& file, const std::function<bool(int fd)>& fill);

// Whether the mode bits of an existing file let the caller write it: the write bit of the caller's class (owner,
// group, others). The superuser, whom the kernel lets write anything, is held to the mode too: a file without
// any write bit is read-only for it. So a file the operator made read-only stays so whoever runs the console.
bool modeAllowsWriting(const struct stat& file);

// Reads up to destination.size() bytes from the start of `file`; returns the
// count read. nullopt when the file cannot be opened or read.
std::optional<std::size_t> readFileInto(const std::filesystem::path& file, std::span<std::uint8_t> destination);

}  // namespace ostrel::platform
