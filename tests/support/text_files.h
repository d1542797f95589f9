#pragma once
// Whole-file text helpers for tests that prepare or inspect files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ostrel::test {

// Replaces the file's content, making its folder first when it is missing.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's content; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ostrel::test
