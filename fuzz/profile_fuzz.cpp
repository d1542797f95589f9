// Fuzz entry for profile (INI) files: the register profiles and the panel file Ostrel.ini. Input: the file's bytes.
// Reads the keys the console reads, then sets one value and aborts unless that value now reads back, every other
// value reads as before, and a refused write left the file untouched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "profile.h"

namespace {

using ostrel::fuzz::require;
namespace platform = ostrel::platform;

struct Key {
    const char* section;
    const char* key;
};

// What the register profiles and the panel file hold, and a second section whose keys clash with the first.
constexpr std::array kKeys = {
    Key{"Ostrel_Config", "GateMode"},           Key{"Ostrel_Config", "GateTimingValue"},
    Key{"Ostrel_Config", "GeteTiming"},         Key{"Ostrel_Config", "ReadyTiming"},
    Key{"Ostrel_Config", "ELTiming"},           Key{"Ostrel_Config", "ChargeTiming"},
    Key{"Ostrel_Config", "IRCustom"},           Key{"Ostrel_Config", "Option"},
    Key{"Ostrel_Config", "DR_PANEL_IP"},        Key{"Ostrel_Config", "DR_PANEL_PORT"},
    Key{"Ostrel_Config", "DETECTOR_READYTIME"}, Key{"Other", "GateMode"},
};

std::vector<std::string> readAll(const std::filesystem::path& file) {
    std::vector<std::string> values;
    for (const Key& k : kKeys) {
        const std::string value = platform::profileString(file, k.section, k.key, "<none>", 255);
        require(value.size() <= 255);
        require(platform::profileString(file, k.section, k.key, "<none>", 4).size() <= 4);
        values.push_back(value + "|" + std::to_string(platform::profileInt(file, k.section, k.key, -7)));
    }
    return values;
}

std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = ostrel::fuzz::ScratchFolder::path() / "profile.ini";
    ostrel::fuzz::writeInput(file, {data, size});

    const std::vector<std::string> before = readAll(file);
    const std::vector<char> bytes = bytesOf(file);
    // The byte-wise write and read must agree: first key of the table, a value no file of the corpus uses.
    const bool written = platform::writeProfileString(file, "Ostrel_Config", "GateMode", "-2146827288");
    if (!written) {
        require(bytesOf(file) == bytes);
        return 0;
    }
    const std::vector<std::string> after = readAll(file);
    require(after[0] == "-2146827288|-2146827288");
    for (std::size_t i = 1; i < kKeys.size(); ++i) {
        require(after[i] == before[i]);
    }
    return 0;
}
