#pragma once
// Figures of this process and machine for the report: resident memory and load.
#include <string>
#include <vector>

namespace ostrel::qualify {

// VmRSS and VmHWM of this process in MiB; 0 when /proc cannot be read.
double residentMiB();
double peakResidentMiB();
// "1.20 1.33 1.70" from /proc/loadavg.
std::string loadAverage();
// Processors and model, one line.
std::string machineLine();

// Median and 99th percentile (nearest rank) of a set of figures; 0 for an empty set.
double percentile(std::vector<double> values, double fraction);

}  // namespace ostrel::qualify
