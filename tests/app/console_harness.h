#pragma once
// Shared pieces of the console tests: a private folder tree per test, the panel
// file the console reads at start-up, the event log's rows and event-loop polling.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drive_paths.h"

namespace ostrel {
class CDQDlg;
}

namespace ostrel::test {

// A fresh temporary folder, removed with everything in it at the end.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path driveC() const { return root_ / "C"; }
    platform::DrivePaths drives() const { return platform::DrivePaths(driveC()); }

private:
    std::filesystem::path root_;
};

// Writes C:\DR_DATA\calibrationsource.txt pointing at C:\DR_DATA\Calibration_data and, there,
// Ostrel.ini with the panel's address and port and the factory register profile.
void writePanelFile(const platform::DrivePaths& drives, const std::string& address, int port);

// The event log, top row first: (time text, message).
std::vector<std::pair<std::string, std::string>> logRows(CDQDlg& console);
std::vector<std::string> logMessages(CDQDlg& console);
bool logHas(CDQDlg& console, const std::string& message);
int logCount(CDQDlg& console, const std::string& message);

// Runs the event loop until pred() holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace ostrel::test
