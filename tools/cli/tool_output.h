#pragma once
// Where ostrel-cli's results, error lines and progress go. Tests hand in string streams.
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace ostrel::cli {

inline constexpr std::string_view kToolName = "ostrel-cli";

// Exit statuses: every input done, some input failed, the command line itself is wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `text` as a JSON string, quotes included (control characters escaped, UTF-8 kept).
std::string jsonString(std::string_view text);

struct ToolOutput {
    std::ostream& out;
    std::ostream& err;
    bool quiet = false;

    // One line on stderr: "ostrel-cli: <subject>: <reason>" (no subject: "ostrel-cli: <reason>").
    void error(std::string_view subject, std::string_view reason) const;
};

// Progress of a batch on stderr: nothing for the first second, then one line per finished input, so short runs
// stay silent and long ones show that they move.
class BatchProgress {
public:
    BatchProgress(const ToolOutput& output, std::string_view command, std::size_t total,
                  std::chrono::milliseconds silentFor = std::chrono::seconds(1));
    void finished(std::size_t done, std::string_view name);

private:
    using Clock = std::chrono::steady_clock;
    const ToolOutput& output_;
    std::string command_;
    std::size_t total_;
    std::chrono::milliseconds silentFor_;
    Clock::time_point start_;
};

}  // namespace ostrel::cli
