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

// Replaces `file` with `data` as one step: a temporary file in the same folder
// is written, flushed to disk, checked for its size and renamed over the old
// file. An existing file keeps its permission bits. On any failure the old
// file is left as it was, the temporary file is removed and false returned.
bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> data);

// The same step for content that a writer produces itself (an image library,
// say): `fill` writes the whole file through `fd`, the temporary file opened
// for reading and writing at offset 0, and returns false on any failure. It
// must not close `fd`; it may duplicate it. The rest is as above: flushed,
// renamed over the old file, and on failure nothing but the old file is left.
bool writeFileAtomicallyWith(const std::filesystem::path& file, const std::function<bool(int fd)>& fill);

// Reads up to destination.size() bytes from the start of `file`; returns the
// count read. nullopt when the file cannot be opened or read.
std::optional<std::size_t> readFileInto(const std::filesystem::path& file, std::span<std::uint8_t> destination);

}  // namespace ostrel::platform
