/*
 * Checks the list of bright file names: where entries are inserted, which names are accepted, and
 * how the list is written as text and how such text is split into names. The order and name tests
 * work through BrightList::add, whose result is the insertion index, or empty for a refused name.
 * The text tests cover the two directions separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bright_list.h"
#include "calibration_paths.h"

namespace ostrel::calibration {
namespace {

std::vector<std::string> namesOf(const BrightList& list) {
    return list.entries();
}

// The index returned is the position at the time of insertion, and later additions can shift it.
// bright_02000.raw lands at 1, between 01000 and 03000; a byte-wise order would put its lower-case
// b last, at 3. Entries keep their own spelling, and containsExactly, unlike the ordering, does
// heed case.
TEST(BrightList, KeepsTheListBoxOrder) {
    BrightList list;
    EXPECT_EQ(list.add("BRIGHT_03000.raw"), 0u);
    EXPECT_EQ(list.add("BRIGHT_01000.raw"), 0u);
    EXPECT_EQ(list.add("BRIGHT_16382.raw"), 2u);
    EXPECT_EQ(list.add("bright_02000.raw"), 1u) << "case does not count";
    EXPECT_EQ(list.add("BRIGHT_01000.raw"), 1u) << "a duplicate goes after its equal";
    EXPECT_EQ(list.add("Bright_01000.RAW"), 2u) << "equal without regard to case: after both";
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"BRIGHT_01000.raw", "BRIGHT_01000.raw", "Bright_01000.RAW",
                                                       "bright_02000.raw", "BRIGHT_03000.raw", "BRIGHT_16382.raw"}));
    EXPECT_TRUE(list.containsExactly("BRIGHT_03000.raw"));
    EXPECT_FALSE(list.containsExactly("bright_03000.raw"));
    EXPECT_TRUE(list.removeAt(0));
    // Five entries remain after the removal, so 5 is one past the last valid index.
    EXPECT_FALSE(list.removeAt(5));
    EXPECT_EQ(list.size(), 5u);
}

// Separators of both kinds, control characters and the names . and .. are refused, but three dots
// are an ordinary name. The name with a null byte is built with an explicit length, as a plain
// literal would end at "a".
TEST(PlainFileName, OnlyNamesThatStayInTheirFolder) {
    const std::pair<std::string, bool> cases[] = {
        {"BRIGHT_00100.raw", true},
        {"...", true},
        {"a b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"\\x", false},
        {"/etc/passwd", false},
        {"C:\\x", false},
        {std::string("a\0b", 3), false},
        {"tab\tname", false},
        {"del\x7f", false},
        {"line\n", false},
    };
    for (const auto& [name, plain] : cases) {
        EXPECT_EQ(isPlainFileName(name), plain) << name;
        BrightList list;
        // add must apply the same rule as isPlainFileName, so a refused name never enters the
        // list.
        EXPECT_EQ(list.add(name).has_value(), plain) << name;
    }
}

// A token holds at most 63 characters: 100 become 63 and 37, and 126 become two of 63 with no
// empty third. A null byte is not a separator and stays inside its token.
TEST(BrightListTokens, WhiteSpaceSeparatesAndLongRunsSplit) {
    const std::string long100(100, 'x');
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"BRIGHT_00100.raw BRIGHT_00200.raw\n", {"BRIGHT_00100.raw", "BRIGHT_00200.raw"}},
        {"BRIGHT_00100.raw\r\nBRIGHT_00200.raw\r\n", {"BRIGHT_00100.raw", "BRIGHT_00200.raw"}},
        {"\n\n  \t a \r\n\r\n\v\f b", {"a", "b"}},
        {"", {}},
        {" \r\n ", {}},
        {long100 + "\n", {std::string(63, 'x'), std::string(37, 'x')}},
        {std::string(126, 'y'), {std::string(63, 'y'), std::string(63, 'y')}},
        {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& [text, tokens] : cases) {
        EXPECT_EQ(brightListTokens(text), tokens) << text;
    }
}

// The last entry also ends in a line feed, while an empty list gives no text at all. Entries come
// out in list order, not in the order added.
TEST(BrightListText, OneLineFeedPerEntryNothingElse) {
    BrightList list;
    EXPECT_EQ(brightListText(list), "");
    list.add("BRIGHT_00200.raw");
    list.add("BRIGHT_00100.raw");
    EXPECT_EQ(brightListText(list), "BRIGHT_00100.raw\nBRIGHT_00200.raw\n");
}

}  // namespace
}  // namespace ostrel::calibration
