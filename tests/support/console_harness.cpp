/*
 * Prepares the files a console reads its panel settings from, and reads the console's event log
 * back for tests. The log helpers build on each other: logRows reads the table, logMessages keeps
 * the second column, logCount compares it and logHas asks for a count above zero.
 */
#include "console_harness.h"

#include <gtest/gtest.h>
#include <QTableWidget>

#include <filesystem>
#include <fstream>

#include "console_dialog.h"
#include "control_ids.h"
#include "qt_test_application.h"
#include "template_widget.h"

namespace ostrel::test {

namespace fs = std::filesystem;

// The folders have to exist first, as ofstream creates none. Both streams are closed by the time
// the function returns, and a second call replaces the earlier files.
void writePanelFile(const platform::DrivePaths& drives, const std::string& address, int port) {
    const fs::path calibration = drives.toHost("C:\\DR_DATA\\Calibration_data");
    fs::create_directories(calibration);
    std::ofstream(drives.toHost("C:\\DR_DATA\\calibrationsource.txt")) << "C:\\DR_DATA\\Calibration_data\r\n";
    std::ofstream ini(calibration / "Ostrel.ini");
    ini << "[Ostrel_Config]\n"
        << "DR_PANEL_IP=" << address << "\n"
        << "DR_PANEL_PORT=" << port << "\n"
        << "DETECTOR_READYTIME=1500\n"
        << "GateMode=1342177383\nGateTimingValue=10485790\nGeteTiming=163840001\nReadyTiming=262144200\n"
        << "ELTiming=-2146827288\nChargeTiming=263996\nIRCustom=65536000\nOption=0\n";
}

std::vector<std::pair<std::string, std::string>> logRows(CDQDlg& console) {
    auto* list = console.form().controlAs<QTableWidget>(ConsoleId::EventLog);
    std::vector<std::pair<std::string, std::string>> rows;
    // Without an event log table the loop does not run and the result is empty.
    for (int r = 0; list != nullptr && r < list->rowCount(); ++r) {
        // A cell without an item has a null pointer and is read as empty text.
        auto text = [&](int c) { return list->item(r, c) ? list->item(r, c)->text().toStdString() : std::string(); };
        rows.emplace_back(text(0), text(1));
    }
    return rows;
}

std::vector<std::string> logMessages(CDQDlg& console) {
    std::vector<std::string> out;
    for (auto& row : logRows(console)) {
        out.push_back(row.second);
    }
    return out;
}

bool logHas(CDQDlg& console, const std::string& message) {
    return logCount(console, message) > 0;
}

// Counts whole-text matches only, so a message that merely contains the text adds nothing.
int logCount(CDQDlg& console, const std::string& message) {
    int n = 0;
    for (const auto& m : logMessages(console)) {
        n += m == message ? 1 : 0;
    }
    return n;
}

namespace {

// The initializer registers the environment before RUN_ALL_TESTS, and googletest takes ownership
// of it.
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

}  // namespace ostrel::test
