// AddLog once the log is full, at the console's bound of 100,000 rows, next to the same on a log bounded at
// 1,000 rows. "vs_small_log" is the ratio of the two times per row: trimming works at the bottom only, so
// what grows with the log is the report list's own insertion at the top. "rss_mb_100k_rows" is the resident
// memory the 100,000 rows added (run it on the offscreen platform: QT_QPA_PLATFORM=offscreen).
// BM_AddLogWithFile is the same full log of 1,000 rows with every row also appended to the log file (in a
// temporary folder, rotating at its 1 MB bound as in the console); "vs_list_only" is its time per row over
// the list's alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "event_log_list.h"
#include "recording_message_service.h"
#include "rotating_log_file.h"

namespace {

using ostrel::EventLogList;

// Resident set size in kB, from /proc/self/status.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

struct FullLog {
    explicit FullLog(std::size_t cap) : log(table, messages, cap) {
        log.setUpColumns();
        for (std::size_t i = 0; i <= cap; ++i) {
            log.addLog("Recv Image Fail");
        }
    }
    QTableWidget table;
    ostrel::test::RecordingMessageService messages;
    EventLogList log;
};

double secondsPerRow(FullLog& full, int rows) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        full.log.addLog("Recv Image Fail");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rows;
}

void BM_AddLogFull1000Rows(benchmark::State& state) {
    FullLog full(1000);
    for (auto _ : state) {
        full.log.addLog("Recv Image Fail");
    }
}
BENCHMARK(BM_AddLogFull1000Rows)->Unit(benchmark::kMicrosecond);

void BM_AddLogFull100000Rows(benchmark::State& state) {
    const long before = residentKb();
    FullLog full(EventLogList::kMaxRows);
    const long after = residentKb();
    for (auto _ : state) {
        full.log.addLog("Recv Image Fail");
    }
    FullLog small(1000);
    const double ratio = secondsPerRow(full, 2000) / secondsPerRow(small, 2000);
    state.counters["vs_small_log"] = ratio;
    state.counters["rss_mb_100k_rows"] = static_cast<double>(after - before) / 1024.0;
    state.counters["rows"] = static_cast<double>(full.table.rowCount());
}
BENCHMARK(BM_AddLogFull100000Rows)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_AddLogWithFile(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ostrel::platform::RotatingLogFile file(std::filesystem::path(folder) / "console.log");
    FullLog withFile(1000);
    withFile.log.copyRowsTo(&file);
    for (auto _ : state) {
        withFile.log.addLog("Recv Image Fail");
    }
    FullLog listOnly(1000);
    state.counters["vs_list_only"] = secondsPerRow(withFile, 20000) / secondsPerRow(listOnly, 20000);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_AddLogWithFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
