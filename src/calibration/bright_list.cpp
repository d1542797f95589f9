/*
 * Keeps the bright list sorted in memory and converts it to and from the text of a list file.
 * Tokens cut from the text are unchecked; add is where names are refused and put in order, so
 * loading in any file order ends in a sorted list.
 */
#include "bright_list.h"

#include <algorithm>

#include "calibration_paths.h"

namespace ostrel::calibration {
namespace {

// Returns an unsigned value so that bytes above 0x7F sort after the ASCII characters instead of
// before them, and the order does not depend on the locale.
unsigned char asciiLower(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::size_t> BrightList::add(std::string name) {
    if (!isPlainFileName(name)) {
        return std::nullopt;
    }
    // The upper bound lands behind entries that compare equal, which keeps them in order of
    // arrival. It relies on the entries being sorted already.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), name,
                                     [](const std::string& a, const std::string& b) { return lessIgnoringCase(a, b); });
    // Taken before the insert, which invalidates the iterator.
    const auto index = static_cast<std::size_t>(at - entries_.begin());
    entries_.insert(at, std::move(name));
    return index;
}

bool BrightList::removeAt(std::size_t index) {
    if (index >= entries_.size()) {
        return false;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool BrightList::containsExactly(std::string_view name) const {
    return std::find(entries_.begin(), entries_.end(), name) != entries_.end();
}

std::vector<std::string> brightListTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // A run of 100 characters yields a token of 63 and then one of 37, because the next turn
        // starts where this one was cut.
        while (end < text.size() && end - i < kMaxBrightEntryLength && !isBlank(text[end])) {
            ++end;
        }
        tokens.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

std::string brightListText(const BrightList& list) {
    std::string text;
    for (const std::string& entry : list.entries()) {
        text += entry;
        text += '\n';
    }
    return text;
}

}  // namespace ostrel::calibration
