#pragma once
// Running ostrel-cli for tests: in-process through runTool, or the built executable as a user runs it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace ostrel::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun runInProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrel-cli");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out, err;
    CliRun run;
    run.status = cli::runTool(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the executable with stdout and stderr into files of `scratch`. With `unprivileged` while root, it runs as
// nobody (folder permissions then bind it as they bind an operator).
inline CliRun runExecutable(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                            bool unprivileged = false) {
    const std::filesystem::path outFile = scratch / "stdout.txt";
    const std::filesystem::path errFile = scratch / "stderr.txt";
    std::fflush(stdout);  // else the child would write the parent's buffered output again
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        std::vector<std::string> full;
        if (unprivileged && geteuid() == 0) {
            full = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        }
        full.push_back(OSTREL_CLI_PATH);
        full.insert(full.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : full) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    CliRun run;
    int raw = 0;
    if (child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw)) {
        run.status = WEXITSTATUS(raw);
    }
    run.out = readAll(outFile);
    run.err = readAll(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

inline int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

}  // namespace ostrel::test
