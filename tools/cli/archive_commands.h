#pragma once
// `ostrel-cli echo`, `worklist` and `send`: the console's roads to the worklist
// server and the archive, for scripts and sites without the console open.
#include <filesystem>
#include <string>
#include <vector>

#include "tool_output.h"

namespace ostrel::cli {

struct ArchiveToolOptions {
    std::string server;                  // AE@HOST:PORT
    std::string aeTitle;                 // empty: the settings file's, else the default
    std::filesystem::path settingsFile;  // empty: the console's own
};

struct WorklistOptions {
    ArchiveToolOptions peer;
    std::string station;  // empty: the console's AE title
    std::string date;     // YYYYMMDD, a range, or empty for any day
    std::string modality = "DX";
    bool json = false;
};

struct SendOptions {
    ArchiveToolOptions peer;
    std::vector<std::filesystem::path> files;
    bool commit = false;
    int commitPort = -1;  // -1: the settings file's CommitmentPort
};

int runEcho(const ArchiveToolOptions& options, const ToolOutput& output);
int runWorklist(const WorklistOptions& options, const ToolOutput& output);
int runSend(const SendOptions& options, const ToolOutput& output);

}  // namespace ostrel::cli
