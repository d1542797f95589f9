#pragma once
// Shared pieces of the console tests: the panel file the console reads at
// start-up and the event log's rows.
#include <string>
#include <utility>
#include <vector>

#include "drive_paths.h"

namespace ostrel {
class CDQDlg;
}

namespace ostrel::test {

// Writes C:\DR_DATA\calibrationsource.txt pointing at C:\DR_DATA\Calibration_data and, there,
// Ostrel.ini with the panel's address and port and the factory register profile.
void writePanelFile(const platform::DrivePaths& drives, const std::string& address, int port);

// The event log, top row first: (time text, message).
std::vector<std::pair<std::string, std::string>> logRows(CDQDlg& console);
std::vector<std::string> logMessages(CDQDlg& console);
bool logHas(CDQDlg& console, const std::string& message);
int logCount(CDQDlg& console, const std::string& message);

}  // namespace ostrel::test
