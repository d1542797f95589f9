/*
 * Gives the console tests their temporary folders, panel files, log access and waiting, and sets
 * up the one Qt application they share. The log helpers form a chain: logHas asks logCount, which
 * scans logMessages, which takes the second column of logRows, so how the table is read is decided
 * in logRows alone. The global environment registers itself during static initialisation, and
 * GoogleTest runs its set-up before the first test, so a QApplication exists by the time a test
 * builds a widget.
 */
#include "console_harness.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "console_dialog.h"
#include "control_ids.h"
#include "template_widget.h"

namespace ostrel::test {

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-console-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
    }
    root_ = pattern;
    fs::create_directories(driveC());
}

TempTree::~TempTree() {
    // The error_code overload reports a failed removal without throwing, which matters inside a
    // destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void writePanelFile(const platform::DrivePaths& drives, const std::string& address, int port) {
    const fs::path calibration = drives.toHost("C:\\DR_DATA\\Calibration_data");
    fs::create_directories(calibration);
    // The unnamed stream closes at the end of this statement, so the pointer file is complete on
    // disk before the ini file is written.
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
    // A missing event log table yields no rows, and a cell without an item reads as empty text.
    for (int r = 0; list != nullptr && r < list->rowCount(); ++r) {
        auto text = [&](int c) { return list->item(r, c) ? list->item(r, c)->text().toStdString() : std::string(); };
        rows.emplace_back(text(0), text(1));
    }
    return rows;
}

std::vector<std::string> logMessages(CDQDlg& console) {
    std::vector<std::string> out;
    for (auto& row : logRows(console)) out.push_back(row.second);
    return out;
}

bool logHas(CDQDlg& console, const std::string& message) {
    return logCount(console, message) > 0;
}

int logCount(CDQDlg& console, const std::string& message) {
    int n = 0;
    // The whole message must be equal; a row that merely contains the text is not counted.
    for (const auto& m : logMessages(console)) n += m == message ? 1 : 0;
    return n;
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit.count());
    while (!pred()) {
        // The condition is tried before the clock, so one that already holds returns without
        // running any events. After the limit it is tried once more, which catches a change made
        // by the last round of events.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(1);
    }
    return true;
}

namespace {

// One application object for the program, with XDG folders of its own so no test
// touches the user's folders.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tree_ = std::make_unique<TempTree>();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const fs::path dir = tree_->root() / name;
            fs::create_directories(dir);
            // XDG_RUNTIME_DIR is expected to be accessible to its owner only, and Qt checks this,
            // so the default mode of a new folder is not enough.
            fs::permissions(dir, fs::perms::owner_all);
            ::setenv(name, dir.c_str(), 1);
        }
        // Created after the variables are set, so Qt finds the private folders from its first
        // lookup.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        // The application goes first, while the folders it may still use exist.
        app_.reset();
        tree_.reset();
    }

private:
    // QApplication keeps references to argc and argv, so they are members declared ahead of app_
    // and outlive it.
    int argc_ = 1;
    char name_[32] = "test_console";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<QApplication> app_;
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

}  // namespace ostrel::test
