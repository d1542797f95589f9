#pragma once
// What the file-reading fuzz entry points share: a check that stops the run, and a private scratch folder that
// each input is written into (the readers take host paths, as they do in the console).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace ostrel::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One folder per process under the system's temporary folder, removed at exit.
class ScratchFolder {
public:
    static const std::filesystem::path& path() {
        static ScratchFolder folder;
        return folder.path_;
    }

private:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path path_;
};

// Replaces `file` with exactly `bytes` (no flush to disk: thousands of runs a second).
inline void writeInput(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(static_cast<bool>(out));
}

}  // namespace ostrel::fuzz
