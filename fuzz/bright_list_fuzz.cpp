// Fuzz entry for the bright list file. Input: the file's text. Aborts unless every entry the list keeps is a plain
// file name of at most the entry length, the list is in its order, every entry names a level, and the text the list
// saves reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bright_level.h"
#include "bright_list.h"
#include "calibration_paths.h"
#include "fuzz_support.h"

namespace {

using ostrel::fuzz::require;
namespace calibration = ostrel::calibration;

calibration::BrightList listOf(std::string_view text) {
    calibration::BrightList list;
    for (std::string& token : calibration::brightListTokens(text)) {
        require(!token.empty() && token.size() <= calibration::kMaxBrightEntryLength);
        list.add(std::move(token));
    }
    return list;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i]);
        const auto y = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const calibration::BrightList list = listOf(text);
    for (std::size_t i = 0; i < list.size(); ++i) {
        require(calibration::isPlainFileName(list[i]));
        if (i > 0) {
            require(compareIgnoringCase(list[i - 1], list[i]) <= 0);
        }
        const int level = calibration::brightEntryLevel(list[i]);
        (void)calibration::brightFileName(level);
    }
    require(listOf(calibration::brightListText(list)).entries() == list.entries());
    return 0;
}
