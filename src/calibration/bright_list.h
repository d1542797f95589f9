#pragma once
// The bright list: the names of the bright frames, kept in the order of the Calibration page's sorted list box,
// which mirrors this model.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::calibration {

// Longest entry a list file yields; a longer run of non-blank characters is read as several entries of at most
// this length, as a bounded token read leaves the rest of the run for the next read.
inline constexpr std::size_t kMaxBrightEntryLength = 63;

class BrightList {
public:
    // Adds a name in order: ascending by ASCII comparison without regard to case, a name equal to entries already
    // there going after them (duplicates are kept). Refuses anything but a plain file name (isPlainFileName).
    // The index the name now has, or nullopt when refused.
    std::optional<std::size_t> add(std::string name);

    // Removes entry `index`; false when there is no such entry.
    bool removeAt(std::size_t index);
    // Empties the list; it then misses no file's entries.
    void clear() {
        entries_.clear();
        fileUnread_ = false;
    }

    // A list file that exists could not be read into this list (read-only for the caller, unreadable): its
    // entries are missing here, so the list must not be written over any list file, which would lose them.
    void markFileUnread() { fileUnread_ = true; }
    bool fileUnread() const { return fileUnread_; }

    // True when an entry equals `name` byte for byte.
    bool containsExactly(std::string_view name) const;

    const std::vector<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::string& operator[](std::size_t index) const { return entries_[index]; }

private:
    std::vector<std::string> entries_;
    bool fileUnread_ = false;
};

// The entries of a list file's text: runs of characters other than blank, tab, CR, LF, VT and FF, each cut into
// pieces of at most kMaxBrightEntryLength characters. Nothing is checked here.
std::vector<std::string> brightListTokens(std::string_view text);

// The list file's text: every entry followed by one line feed, nothing else.
std::string brightListText(const BrightList& list);

}  // namespace ostrel::calibration
