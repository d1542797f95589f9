#include "profile.h"

#include <optional>
#include <vector>

#include "file_io.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file: [begin, contentEnd) is its text, [contentEnd, end) its
// line end ("\n", "\r\n" or nothing on a last line without one). A last line
// that ends in "\r" (a file cut inside "\r\n") has that "\r" as its line end,
// so a value never carries it and appending a line does not change it.
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        Line line;
        line.begin = begin;
        if (newline == std::string_view::npos) {
            line.end = text.size();
            line.contentEnd = (line.end > begin && text.back() == '\r') ? line.end - 1 : line.end;
        } else {
            line.end = newline + 1;
            line.contentEnd = (newline > begin && text[newline - 1] == '\r') ? newline - 1 : newline;
        }
        lines.push_back(line);
        begin = line.end;
    }
    return lines;
}

// The name of a "[name]" header line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view content) {
    content = trimBlanks(content);
    if (content.empty() || content.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = content.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trimBlanks(content.substr(1, close - 1));
}

// An entry line: its key, and where its value starts (just after '=').
struct Entry {
    std::string_view key;
    std::size_t valueOffset = 0;  // offset within the line's content
};

std::optional<Entry> entryOf(std::string_view content) {
    const std::string_view body = trimBlanks(content);
    if (body.empty() || body.front() == ';' || body.front() == '[') {
        return std::nullopt;
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Entry{trimBlanks(content.substr(0, equals)), equals + 1};
}

// The byte range of a found entry's value, up to its line end.
struct Found {
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// Lookup result: the entry if present, and whether its section exists and
// which line ends it (for appending a new key).
struct Lookup {
    std::optional<Found> entry;
    bool sectionFound = false;
    std::size_t insertAt = 0;  // byte offset after the section's last non-blank line
};

Lookup lookUp(std::string_view text, std::string_view section, std::string_view key) {
    Lookup result;
    bool inSection = false;
    bool inFirstSection = false;
    for (const Line& line : splitLines(text)) {
        const std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
        if (const auto name = sectionName(content)) {
            inSection = equalsIgnoringCase(*name, section);
            inFirstSection = inSection && !result.sectionFound;
            if (inFirstSection) {
                result.sectionFound = true;
                result.insertAt = line.end;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (const auto entry = entryOf(content); entry && equalsIgnoringCase(entry->key, key)) {
            result.entry = Found{line.begin + entry->valueOffset, line.contentEnd};
            return result;
        }
        // New keys go after the first matching section's last non-blank line,
        // so blank lines that separate it from the next section stay there.
        if (inFirstSection && !trimBlanks(content).empty()) {
            result.insertAt = line.end;
        }
    }
    return result;
}

// The whole file, or nullopt when it is missing, unreadable or too large.
// `missing` tells a file that does not exist from one that cannot be read.
std::optional<std::string> readProfile(const fs::path& file, bool* missing = nullptr) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (missing) {
        *missing = !fs::exists(status);
    }
    if (!fs::exists(status) || fs::is_directory(status)) {
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxProfileBytes) {
        return std::nullopt;
    }
    // One spare byte shows a file that grew while being read; it is refused
    // rather than handled half-read.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    const auto count = readFileInto(file, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    if (!count || *count > size) {
        return std::nullopt;
    }
    text.resize(*count);
    return text;
}

std::optional<std::string> valueOf(const fs::path& file, std::string_view section, std::string_view key) {
    const auto text = readProfile(file);
    if (!text) {
        return std::nullopt;
    }
    const Lookup found = lookUp(*text, trimBlanks(section), trimBlanks(key));
    if (!found.entry) {
        return std::nullopt;
    }
    return std::string(trimBlanks(
        std::string_view(*text).substr(found.entry->valueBegin, found.entry->valueEnd - found.entry->valueBegin)));
}

bool hasAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

std::int32_t profileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::int32_t defaultValue) {
    const auto value = valueOf(file, section, key);
    if (!value) {
        return defaultValue;
    }
    std::string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint32_t result = 0;  // unsigned: wraps modulo 2^32 by definition
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        result = result * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative) {
        result = 0u - result;
    }
    return static_cast<std::int32_t>(result);
}

std::string profileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t maxChars) {
    std::string value = valueOf(file, section, key).value_or(std::string(defaultValue));
    if (value.size() > maxChars) {
        value.resize(maxChars);
    }
    return value;
}

bool writeProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    const std::string_view trimmedKey = trimBlanks(key);
    if (trimmedKey.empty() || trimmedKey.front() == ';' || trimmedKey.front() == '[' || hasAny(key, "=\r\n") ||
        hasAny(section, "]\r\n") || hasAny(value, "\r\n")) {
        return false;
    }

    bool missing = false;
    std::string text;
    if (auto existing = readProfile(file, &missing)) {
        text = std::move(*existing);
    } else if (!missing) {
        return false;
    }

    const std::size_t firstNewline = text.find('\n');
    // A file without any line end yet gets the platform's "\r\n".
    const bool crlf = firstNewline == std::string::npos || (firstNewline > 0 && text[firstNewline - 1] == '\r');
    const std::string_view eol = crlf ? "\r\n" : "\n";
    const std::string_view trimmedSection = trimBlanks(section);
    const Lookup found = lookUp(text, trimmedSection, trimmedKey);

    if (found.entry) {
        text.replace(found.entry->valueBegin, found.entry->valueEnd - found.entry->valueBegin, value);
    } else {
        std::string addition;
        std::size_t at = found.sectionFound ? found.insertAt : text.size();
        // A last line without a line end must get one before anything follows it;
        // one cut after its "\r" only needs the "\n".
        if (at == text.size() && !text.empty() && text.back() != '\n') {
            addition += text.back() == '\r' ? std::string_view("\n") : eol;
        }
        if (!found.sectionFound) {
            addition.append("[").append(trimmedSection).append("]").append(eol);
        }
        addition.append(trimmedKey).append("=").append(value).append(eol);
        text.insert(at, addition);
    }
    return writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace ostrel::platform
