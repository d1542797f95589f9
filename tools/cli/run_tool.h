#pragma once
// ostrel-cli's command line: parses the arguments and runs the subcommand they name.
#include <ostream>

namespace ostrel::cli {

// Runs the tool as `argv` asks; results go to `out`, errors and progress to `err`. The exit status: kExitOk,
// kExitFailed when an input failed, kExitUsage for a command line that cannot be run.
int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace ostrel::cli
