// The two listed levels around a dose level; outside the listed range, or with one level, there is no pair and the
// nearest level serves alone.
#include <gtest/gtest.h>

#include "bright_bracket.h"

namespace ostrel::calibration {
namespace {

BrightList listOf(std::initializer_list<const char*> names) {
    BrightList list;
    for (const char* name : names) {
        list.add(name);
    }
    return list;
}

TEST(BrightBracket, LevelsAroundTheDose) {
    const BrightList three = listOf({"BRIGHT_03000.raw", "BRIGHT_01000.raw", "BRIGHT_09000.raw"});
    struct Case {
        const BrightList* list;
        int dose;
        std::optional<std::pair<int, int>> bracket;
    };
    const BrightList one = listOf({"BRIGHT_05000.raw"});
    const BrightList twinned = listOf({"BRIGHT_05000.raw", "bright_05000.raw"});
    const BrightList none;
    const Case cases[] = {
        {&three, 2000, std::pair{1000, 3000}},
        {&three, 1000, std::pair{1000, 3000}},  // on a level: that level is the lower end
        {&three, 3000, std::pair{3000, 9000}},
        {&three, 8999, std::pair{3000, 9000}},
        {&three, 999, std::nullopt},   // below the range: the nearest level alone
        {&three, 9000, std::nullopt},  // at the top level
        {&three, 16000, std::nullopt},
        {&one, 4000, std::nullopt},
        {&one, 6000, std::nullopt},
        {&twinned, 5000, std::nullopt},
        {&none, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = bracketingLevels(*c.list, c.dose);
        ASSERT_EQ(got.has_value(), c.bracket.has_value()) << "dose " << c.dose;
        if (got) {
            EXPECT_EQ(got->low, c.bracket->first) << "dose " << c.dose;
            EXPECT_EQ(got->high, c.bracket->second) << "dose " << c.dose;
        }
    }
}

}  // namespace
}  // namespace ostrel::calibration
