/*
 * Translates between drive-form text and host paths, in both directions. Towards the host, the
 * text is split into components, a base folder is chosen from its leading slash or drive letter,
 * and each component is matched against the disk, falling back to another letter case. Towards the
 * drive form, the host path is compared element by element with drive C's folder and then with the
 * folders beside it, first as written and then with links resolved. The only state is drive C's
 * folder, set at construction; nothing read from disk is kept between calls.
 */
#include "drive_paths.h"

#include <string>
#include <system_error>
#include <vector>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// Bytes outside A..Z come back unchanged whatever the locale, so the bytes of a UTF-8 accented
// letter must match exactly.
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

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Components after dropping empty and "." ones; ".." removes the previous one
// and is ignored at the root.
std::vector<std::string> splitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With start equal to the size there is one last, empty part, which is dropped; end + 1 then
    // ends the loop. "a\..\b" pushes "a", pops it and leaves just "b".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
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
    // A folder that cannot be listed sets ec and gives the same empty answer as one without a
    // match.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalsIgnoringCase(entry, name) && (best.empty() || entry < best)) {
            best = entry;
        }
    }
    return best;
}

// Goes down one component at a time, so each lookup happens in the parent's real spelling: with
// DR_DATA on disk, "dr_data\New" gives DR_DATA/New.
fs::path resolveUnder(fs::path base, const std::vector<std::string>& parts) {
    bool parentExists = true;
    for (const std::string& part : parts) {
        if (parentExists) {
            std::error_code ec;
            fs::path candidate = base / part;
            // The link itself is tested, not its target, so a dangling link still counts as
            // existing. A status that cannot be read counts as absent.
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

// The components of `path` below `base`, when `path` is `base` or inside it (both absolute and normal).
std::optional<std::vector<std::string>> componentsBelow(const fs::path& base, const fs::path& path) {
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty()) {
            continue;  // the empty last element of a path ending in a separator
        }
        // Whole elements are compared, so /srv/cc is not taken to be inside /srv/c.
        if (p == path.end() || *p != *b) {
            return std::nullopt;
        }
    }
    std::vector<std::string> below;
    for (; p != path.end(); ++p) {
        if (!p->empty()) {
            below.push_back(p->string());
        }
    }
    return below;
}

// `first` skips the drive folder's own name: {"D", "x"} from 1 gives "D:\x". With nothing left to
// join, the result is the bare root, such as "C:\".
std::string joinedDriveForm(char letter, const std::vector<std::string>& components, std::size_t first) {
    std::string text = std::string(1, letter) + ":\\";
    for (std::size_t i = first; i < components.size(); ++i) {
        if (i > first) {
            text += '\\';
        }
        text += components[i];
    }
    return text;
}

}  // namespace

DrivePaths::DrivePaths(std::filesystem::path driveCRoot) {
    const std::string text = driveCRoot.string();
    // Trailing separators would make parent_path() return the root itself.
    std::string trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    cRoot_ = fs::path(trimmed).lexically_normal();
}

std::filesystem::path DrivePaths::driveRoot(char letter) const {
    if (!isDriveLetter(letter)) {
        return cRoot_;
    }
    const char upper = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
    if (upper == 'C') {
        return cRoot_;
    }
    // A root of one relative name has no parent; "." then makes drive D "./D".
    fs::path parent = cRoot_.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    return parent / std::string(1, upper);
}

std::optional<std::string> DrivePaths::toLogical(const std::filesystem::path& host) const {
    const auto logicalOf = [](const fs::path& path, const fs::path& cRoot) -> std::optional<std::string> {
        if (const auto below = componentsBelow(cRoot, path)) {
            return joinedDriveForm('C', *below, 0);
        }
        const fs::path drives = cRoot.parent_path();
        const auto below = componentsBelow(drives, path);
        if (!below || below->empty() || below->front().size() != 1) {
            return std::nullopt;
        }
        const char letter = below->front()[0];
        // Only an upper-case name matches, as driveRoot builds its folders that way. A sibling
        // named "C" is refused because C: leads to cRoot_, and the path would not map back.
        if (letter < 'A' || letter > 'Z' || letter == 'C') {
            return std::nullopt;
        }
        std::error_code ec;
        if (!fs::is_directory(drives / below->front(), ec)) {
            return std::nullopt;
        }
        return joinedDriveForm(letter, *below, 1);
    };
    if (!host.is_absolute()) {
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path root = cRoot_.is_absolute() ? cRoot_ : fs::absolute(cRoot_, ec).lexically_normal();
    if (auto logical = logicalOf(host.lexically_normal(), root)) {
        return logical;
    }
    // weakly_canonical resolves the part that exists and keeps the rest, so a file not yet created
    // can still be mapped. The root is resolved too, or a link in its own path would prevent a
    // match.
    const fs::path realHost = fs::weakly_canonical(host, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::path realRoot = fs::weakly_canonical(cRoot_, ec);
    if (ec) {
        return std::nullopt;
    }
    return logicalOf(realHost, realRoot);
}

std::filesystem::path DrivePaths::toHost(std::string_view logical) const {
    if (!logical.empty() && logical.front() == '/') {
        return resolveUnder("/", splitComponents(logical.substr(1)));
    }
    // Other text before a colon is no drive: "1:\a" falls through to a folder "1:" under drive C.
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
    return toLogical(host).value_or(text);
}

}  // namespace ostrel::platform
