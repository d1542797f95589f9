#pragma once
// What every section reader of console.ini does to a value before it reads it.
#include <string>
#include <string_view>

namespace ostrel::platform {

// Without the blanks and tabs around it.
inline std::string trimmedValue(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace ostrel::platform
