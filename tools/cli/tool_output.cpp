#include "tool_output.h"

namespace ostrel::cli {

void ToolOutput::error(std::string_view subject, std::string_view reason) const {
    err << kToolName << ": ";
    if (!subject.empty()) {
        err << subject << ": ";
    }
    err << reason << '\n';
}

BatchProgress::BatchProgress(const ToolOutput& output, std::string_view command, std::size_t total,
                             std::chrono::milliseconds silentFor)
    : output_(output), command_(command), total_(total), silentFor_(silentFor), start_(Clock::now()) {}

void BatchProgress::finished(std::size_t done, std::string_view name) {
    if (output_.quiet || total_ < 2 || Clock::now() - start_ < silentFor_) {
        return;
    }
    output_.err << kToolName << ' ' << command_ << ": " << done << '/' << total_ << ' ' << name << '\n';
}

}  // namespace ostrel::cli
