#pragma once
// Replaces a file whole or not at all: the bytes go to a new file beside it, which is checked and renamed over the
// old one. The rename is the only step a reader can see, so nobody ever reads half a file; the flush to disk is
// left to a FileFlusher so the operator does not wait for the disk.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "file_flusher.h"

namespace ostrel::correction {

enum class WriteOutcome {
    Written,       // the file holds the bytes; its flush to disk is queued
    CannotCreate,  // as create-or-truncate would fail: a missing folder, no permission, a folder there, or an
                   // existing file the caller may not write (a read-only file is never replaced)
    Incomplete,    // created, but the bytes could not all be written or renamed into place; the old file stays
};

// A symbolic link at hostPath is written through (the file it points to is replaced). An existing file keeps its
// owner, group and permission bits. logicalPath names the file to the flusher.
WriteOutcome replaceWholeFile(const std::filesystem::path& hostPath, std::span<const std::uint8_t> bytes,
                              FileFlusher& flusher, const std::string& logicalPath);

}  // namespace ostrel::correction
