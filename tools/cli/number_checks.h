#pragma once
// Checks for the tool's numeric options that give their limits as a user writes them (100, not 100.000000 or
// 1e+02), in the help and in the error line, and tell a word that is no number as such.
#include <CLI/CLI.hpp>
#include <string>

namespace ostrel::cli {

// The shortest plain decimal form: 100, 0.25, -16383.
std::string plainNumber(double value);

// A real number from `min` to `max`; help "<type> in [min - max]".
CLI::Validator realBetween(const std::string& typeName, double min, double max);
// A whole number from `min` to `max`; help "<type> in [min - max]".
CLI::Validator wholeBetween(const std::string& typeName, long long min, long long max);
// A real number above 0; help "<type> above 0".
CLI::Validator positiveReal(const std::string& typeName);

}  // namespace ostrel::cli
