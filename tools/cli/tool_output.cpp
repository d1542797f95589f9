/*
 * Formats what the tool prints around its results: JSON strings, one-line errors, and batch
 * progress that stays silent until a set time has passed.
 */
#include "tool_output.h"

#include <cstdio>

namespace ostrel::cli {

std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Taken as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or more and pass
        // unchanged; as a signed char they would be negative and be escaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void ToolOutput::error(std::string_view subject, std::string_view reason) const {
    err << kToolName << ": ";
    if (!subject.empty()) {
        err << subject << ": ";
    }
    err << reason << '\n';
}

// Keeps a reference to `output`, which must outlive this object.
BatchProgress::BatchProgress(const ToolOutput& output, std::string_view command, std::size_t total,
                             std::chrono::milliseconds silentFor)
    : output_(output), command_(command), total_(total), silentFor_(silentFor), start_(Clock::now()) {}

void BatchProgress::finished(std::size_t done, std::string_view name) {
    // A batch of one prints nothing, however long it takes.
    if (output_.quiet || total_ < 2 || Clock::now() - start_ < silentFor_) {
        return;
    }
    output_.err << kToolName << ' ' << command_ << ": " << done << '/' << total_ << ' ' << name << '\n';
}

}  // namespace ostrel::cli
