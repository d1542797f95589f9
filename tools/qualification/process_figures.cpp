/*
 * Reads memory, load and processor details from /proc and sysconf, and reduces lists of
 * measurements to percentiles. Each call reads afresh and keeps no state, so figures taken before
 * and after a section can be compared.
 */
#include "process_figures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace ostrel::qualify {

namespace {

double statusKiB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the match, so a longer key with the same beginning is not taken.
        // strtod skips the blanks before the number and stops at the unit.
        if (line.rfind(key + ":", 0) == 0) {
            return std::strtod(line.c_str() + key.size() + 1, nullptr);
        }
    }
    return 0;
}

}  // namespace

double residentMiB() {
    return statusKiB("VmRSS") / 1024.0;
}

double peakResidentMiB() {
    return statusKiB("VmHWM") / 1024.0;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string machineLine() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, model;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it; the first processor's entry stands for the
            // machine.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double memGiB = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / (1024.0 * 1024 * 1024);
    char text[256];
    std::snprintf(text, sizeof text, "%ld cores (%s), %.0f GiB memory", cores,
                  model.empty() ? "unknown" : model.c_str(), memGiB);
    return text;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank counts from 1: for 5 values at 0.5, ceil(2.5) is 3, so index 2 is returned. A
    // fraction of 0 gives the smallest value, and the upper bound keeps the index inside the list.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace ostrel::qualify
