#include "drive_paths.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Components after dropping empty and "." ones; ".." removes the previous one
// and is ignored at the root.
std::vector<std::string> splitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// The existing entry of `folder` that spells `name` in another case, or empty.
// Several candidates (possible on a case-sensitive host) resolve to the
// smallest name so the choice does not depend on directory order.
std::string findExistingSpelling(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::string best;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalsIgnoringCase(entry, name) && (best.empty() || entry < best))
            best = entry;
    }
    return best;
}

fs::path resolveUnder(fs::path base, const std::vector<std::string>& parts) {
    bool parentExists = true;
    for (const std::string& part : parts) {
        if (parentExists) {
            std::error_code ec;
            fs::path candidate = base / part;
            if (fs::exists(fs::symlink_status(candidate, ec))) {
                base = std::move(candidate);
                continue;
            }
            const std::string existing = findExistingSpelling(base, part);
            if (!existing.empty()) {
                base /= existing;
                continue;
            }
            parentExists = false;  // nothing below a missing folder can exist
        }
        base /= part;
    }
    return base;
}

// "X:\" followed by the components of `relative`, joined by backslashes.
std::string driveText(char letter, const fs::path& relative) {
    std::string text{letter, ':', '\\'};
    bool first = true;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (!first) {
            text += '\\';
        }
        text += name;
        first = false;
    }
    return text;
}

// The part of `path` below `folder`, when it is below it (or is it).
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue;  // a trailing separator
        }
        if (p == path.end() || *p != *f) {
            return std::nullopt;
        }
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        rest /= *p;
    }
    return rest;
}

}  // namespace

DrivePaths::DrivePaths(std::filesystem::path driveCRoot) {
    const std::string text = driveCRoot.string();
    // Trailing separators would make parent_path() return the root itself.
    std::string trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    cRoot_ = fs::path(trimmed).lexically_normal();
}

std::filesystem::path DrivePaths::driveRoot(char letter) const {
    if (!isDriveLetter(letter))
        return cRoot_;
    const char upper = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
    if (upper == 'C')
        return cRoot_;
    fs::path parent = cRoot_.parent_path();
    if (parent.empty())
        parent = ".";
    return parent / std::string(1, upper);
}

std::filesystem::path DrivePaths::toHost(std::string_view logical) const {
    if (!logical.empty() && logical.front() == '/')
        return resolveUnder("/", splitComponents(logical.substr(1)));
    if (logical.size() >= 2 && logical[1] == ':' && isDriveLetter(logical[0])) {
        return resolveUnder(driveRoot(logical[0]), splitComponents(logical.substr(2)));
    }
    return resolveUnder(cRoot_, splitComponents(logical));
}

std::string DrivePaths::driveForm(const std::filesystem::path& host) const {
    const std::string text = host.string();
    if (text.empty() || text.front() != '/') {
        return text;
    }
    const fs::path path = host.lexically_normal();
    if (const auto rest = below(path, cRoot_)) {
        return driveText('C', *rest);
    }
    const fs::path parent = cRoot_.parent_path();
    if (const auto rest = below(path, parent); rest && !rest->empty()) {
        const std::string letter = rest->begin()->string();
        if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z' && letter[0] != 'C') {
            return driveText(letter[0], rest->lexically_relative(letter));
        }
    }
    return text;
}

}  // namespace ostrel::platform
