#pragma once
// INI ("profile") files: [section] headers and key=value lines.
//
// Sections and keys match without regard to ASCII case. Blanks and tabs
// before a key, around '=' and around the value are ignored; lines without
// '=' and lines starting with ';' are not entries. The first matching entry
// in file order wins. Files are handled as bytes; nothing is decoded.
//
// Files larger than kMaxProfileBytes are treated as unreadable: reads give the
// default and writes fail, leaving the file untouched, so a stray huge file
// can neither exhaust memory nor be cut short by a rewrite.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::platform {

inline constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

// A missing file, section or key gives defaultValue. A present value is read
// as a leading decimal integer: optional sign, then digits up to the first
// other character; no digits (an empty value included) gives 0. The result
// keeps the low 32 bits, so "4294967295" reads as -1.
std::int32_t profileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::int32_t defaultValue);

// The value without surrounding blanks, or defaultValue when the file, section
// or key is missing; either is cut to at most maxChars bytes.
std::string profileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t maxChars = 255);

// Sets one value and keeps every other byte of the file: an existing entry's
// value is replaced on its line, a missing key is added after the last entry
// of its section, a missing section is added at the end, a missing file is
// created. New lines follow the file's line ends ("\r\n" for a new file). The
// file is replaced atomically. False, with the file untouched, when the file
// cannot be read or written, or when the section, key or value cannot be
// stored on one line (line breaks, '=' in a key, ']' in a section, empty key).
bool writeProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace ostrel::platform
