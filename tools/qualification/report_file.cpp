/*
 * Rebuilds a Markdown report so that given sections carry new bodies while the remaining text is
 * kept. updateReport reads the whole file, passes it through mergeSections and writes the result
 * back in one atomic step. mergeSections works only on strings, in two passes: replace headings
 * found in place, then append those not found.
 */
#include "report_file.h"

#include <fstream>
#include <sstream>

#include "file_io.h"

namespace ostrel::qualify {

std::string mergeSections(const std::string& text, const std::vector<std::pair<std::string, std::string>>& sections) {
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
    }
    std::vector<bool> placed(sections.size(), false);
    std::string out;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t which = sections.size();
        for (std::size_t s = 0; s < sections.size(); ++s) {
            // The whole line must equal the heading; "## Soak test" does not match "## Soak".
            if (lines[i] == sections[s].first) {
                which = s;
            }
        }
        if (which == sections.size()) {
            out += lines[i++] + "\n";
            continue;
        }
        out += sections[which].first + "\n\n" + sections[which].second;
        if (!out.ends_with("\n")) {
            out += "\n";
        }
        out += "\n";
        placed[which] = true;
        ++i;
        // Drops the old body. A "### " line does not start with "## ", so subsections go with it.
        while (i < lines.size() && lines[i].rfind("## ", 0) != 0) {
            ++i;
        }
    }
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (placed[s]) {
            continue;
        }
        // With text "# Q" and section "## Soak" holding "ok", this yields "# Q", blank, "## Soak",
        // blank, "ok".
        if (!out.empty() && !out.ends_with("\n\n")) {
            out += "\n";
        }
        out += sections[s].first + "\n\n" + sections[s].second;
        if (!out.ends_with("\n")) {
            out += "\n";
        }
    }
    while (out.ends_with("\n\n")) {
        out.pop_back();
    }
    return out;
}

bool updateReport(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& sections,
                  std::string* error) {
    std::string text;
    if (std::ifstream in(file, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    } else {
        // A file that cannot be opened starts as a bare title.
        text = "# Qualification\n";
    }
    const std::string merged = mergeSections(text, sections);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(merged.data()), merged.size());
    if (!platform::writeFileAtomically(file, bytes)) {
        *error = "could not write " + file.string();
        return false;
    }
    return true;
}

}  // namespace ostrel::qualify
