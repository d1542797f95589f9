/*
 * Checks INI reads and writes against exact file contents: a test puts known bytes in a temporary
 * file, calls a read or write function, then compares the returned value or the whole file. Reads
 * do not report errors; they fall back to the default passed in, so the tests pick defaults that
 * stand out from the stored values. Writes return success or failure and must leave the bytes they
 * do not own as they were. Each test gets its own folder from the fixture, while the cases inside
 * one test reuse a single path and rewrite it before each check.
 */
#include "profile.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::readText;
using test::TempFolder;
using test::writeText;

// GoogleTest builds a new fixture object for each test, so no file left by one test is seen by the
// next.
class ProfileTest : public ::testing::Test {
protected:
    const fs::path& folder() const { return temp_.path(); }

    // Has to be declared before file_, whose initialiser calls temp_.path(); members are
    // initialised in the order of declaration.
    TempFolder temp_;
    // Only a path: no file is there until a test writes one.
    fs::path file_ = temp_.path() / "ostrel.ini";
};

// The content is the whole file, so a row can also test what stands before, after or instead of
// the section.
struct IntCase {
    const char* content;
    const char* section;
    const char* key;
    std::int32_t expected;  // the default passed is 77
};

TEST_F(ProfileTest, IntegerReads) {
    // A key that is found but has no leading digits gives 0, while a missing key or section gives
    // the default 77. Digits are read up to the first other character, so 70a0 gives 70 and 0x1F
    // gives 0. Values wrap to 32 bits: 2148140008 - 4294967296 = -2146827288. Of several entries
    // the first one with an equals sign wins: the commented 1 and the bare word are passed over,
    // and 2 is taken before 3. A header without its closing bracket opens no section.
    const std::vector<IntCase> cases = {
        {"[Ostrel_Config]\nGateMode=1342177383\n", "Ostrel_Config", "GateMode", 1342177383},
        {"[Ostrel_Config]\nELTiming=-2146827288\n", "Ostrel_Config", "ELTiming", -2146827288},
        {"[Ostrel_Config]\nELTiming=2148140008\n", "Ostrel_Config", "ELTiming", -2146827288},
        {"[Ostrel_Config]\nx=4294967295\n", "Ostrel_Config", "x", -1},
        {"[Ostrel_Config]\nx=4294967296\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nx=99999999999\n", "Ostrel_Config", "x", 1215752191},  // 99999999999 mod 2^32
        {"[Ostrel_Config]\nx=  +42\n", "Ostrel_Config", "x", 42},
        {"[Ostrel_Config]\nx = \t-7 \n", "Ostrel_Config", "x", -7},
        {"[Ostrel_Config]\nx=70a0\n", "Ostrel_Config", "x", 70},
        {"[Ostrel_Config]\nx=abc\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nx=\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nx=-\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nx=0x1F\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nx=- 5\n", "Ostrel_Config", "x", 0},
        {"[Ostrel_Config]\nOption=5\n", "Ostrel_Config", "GateMode", 77},
        {"[Other]\nOption=5\n", "Ostrel_Config", "Option", 77},
        {"[ostrel_config]\nOPTION=5\n", "OSTREL_Config", "option", 5},
        {"[Ostrel_Config]\n\t\t\t\t\t  Option=18\r\n", "Ostrel_Config", "Option", 18},
        {"[Ostrel_Config]\r\nGateTiming=9\r\n", "Ostrel_Config", "GeteTiming", 77},
        {"[Ostrel_Config]\n;Option=1\nOption\nOption=2\nOption=3\n", "Ostrel_Config", "Option", 2},
        {"Option=1\n[Ostrel_Config]\nA=1\n[Other]\nOption=2\n", "Ostrel_Config", "Option", 77},
        {"[ Ostrel_Config ] ; note\nOption=4\n", "Ostrel_Config", "Option", 4},
        {"[Ostrel_Config\nOption=4\n", "Ostrel_Config", "Option", 77},
        {"[Ostrel_Config]\nOption=6", "Ostrel_Config", "Option", 6},
    };
    for (const auto& c : cases) {
        writeText(file_, c.content);
        EXPECT_EQ(profileInt(file_, c.section, c.key, 77), c.expected) << c.content;
    }
    // A file that does not exist and a folder in its place both give the default, here a negative
    // one, without an exception.
    EXPECT_EQ(profileInt(folder() / "missing.ini", "Ostrel_Config", "Option", -5), -5);
    EXPECT_EQ(profileInt(folder(), "Ostrel_Config", "Option", -5), -5);
}

TEST_F(ProfileTest, StringReads) {
    // The value of 300 characters is longer than the length used when a caller names none, so it
    // shows where a string is cut.
    writeText(file_, "[Ostrel_Config]\r\nDR_PANEL_IP =  127.0.0.5 \t\r\nDR_PANEL_PORT=\r\nQ=\"a b\"\r\nL=" +
                         std::string(300, 'z') + "\r\n");
    // Blanks and tabs around the value are dropped, and the section and key match in any case.
    EXPECT_EQ(profileString(file_, "ostrel_config", "dr_panel_ip", "192.168.3.121"), "127.0.0.5");
    // A key with nothing after the equals sign counts as present: the result is empty, not the
    // default.
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "DR_PANEL_PORT", "7000"), "");
    // Quotes are part of the value and are not stripped.
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "Q", ""), "\"a b\"");
    // Without a length argument the value is cut at 255 characters; the next check passes its own
    // limit of 3.
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "L", "").size(), 255u);
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "L", "", 3), "zzz");
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "Missing", "7000"), "7000");
    EXPECT_EQ(profileString(folder() / "none.ini", "Ostrel_Config", "DR_PANEL_IP", "192.168.3.121"), "192.168.3.121");
    // The limit applies to the default too: "abcdef" with 4 gives "abcd".
    EXPECT_EQ(profileString(folder() / "none.ini", "S", "K", "abcdef", 4), "abcd");
}

// The texts before and after are std::string, not char pointers, so that a row can hold zero
// bytes.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(ProfileTest, WritesChangeOnlyTheOneValue) {
    // A replaced value takes everything from the equals sign to the line end, so the trailing ";
    // old" goes, while the indent, the key's own spelling and the blank before the sign stay. New
    // lines use the line end the file already has, and CRLF when the file is empty. The s suffix
    // on the binary row keeps the text after its zero byte, which a plain literal would lose.
    const std::vector<WriteCase> cases = {
        {"replace keeps comments, other sections and CRLF",
         "; saved profile\r\n[Other]\r\nGateMode=1\r\n\r\n[Ostrel_Config]\r\n  gatemode = 5 ; old\r\nOption=2\r\n",
         "OSTREL_CONFIG", "GateMode", "-2146827288",
         "; saved profile\r\n[Other]\r\nGateMode=1\r\n\r\n[Ostrel_Config]\r\n  gatemode =-2146827288\r\nOption=2\r\n"},
        {"missing key goes after the section's last entry, before blank lines",
         "[Ostrel_Config]\nGateMode=1\n\n[Next]\nA=1\n", "Ostrel_Config", "Option", "18",
         "[Ostrel_Config]\nGateMode=1\nOption=18\n\n[Next]\nA=1\n"},
        {"missing key in the last section without a final line end", "[Ostrel_Config]\r\nGateMode=1", "Ostrel_Config",
         "Option", "18", "[Ostrel_Config]\r\nGateMode=1\r\nOption=18\r\n"},
        {"missing section is added at the end in the file's line ends", "[Other]\nA=1\n", "Ostrel_Config", "Option",
         "0", "[Other]\nA=1\n[Ostrel_Config]\nOption=0\n"},
        {"empty file", "", "Ostrel_Config", "Option", "7", "[Ostrel_Config]\r\nOption=7\r\n"},
        {"binary bytes elsewhere survive", "\x01\xff\0junk\n[S]\nK=1\n\xfe\n"s, "S", "K", "2",
         "\x01\xff\0junk\n[S]\nK=2\n\xfe\n"s},
    };
    for (const auto& c : cases) {
        writeText(file_, c.before);
        EXPECT_TRUE(writeProfileString(file_, c.section, c.key, c.value)) << c.name;
        // Compares the whole file, so a change outside the written value also fails the row.
        EXPECT_EQ(readText(file_), c.after) << c.name;
    }
}

// A CRLF file cut between "\r" and "\n": the "\r" is the last line's end, not part
// of its value, before and after another key is added.
TEST_F(ProfileTest, AFileCutInsideALineEndReadsAndWritesAsIfWhole) {
    // The file ends in a lone "\r". Taken as part of the value, it would come back at the end of
    // the address.
    writeText(file_, "[Ostrel_Config]\r\nDR_PANEL_IP=127.0.0.1\r");
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "DR_PANEL_IP", ""), "127.0.0.1");
    EXPECT_TRUE(writeProfileString(file_, "Ostrel_Config", "DR_PANEL_PORT", "7000"));
    // The cut line end is completed with "\n" before the new entry; adding a full CRLF would leave
    // a stray "\r" behind the address.
    EXPECT_EQ(readText(file_), "[Ostrel_Config]\r\nDR_PANEL_IP=127.0.0.1\r\nDR_PANEL_PORT=7000\r\n");
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "DR_PANEL_IP", ""), "127.0.0.1");
}

TEST_F(ProfileTest, WriteCreatesTheFileAndReadsBack) {
    const fs::path created = folder() / "20110201_140509.ini";
    // The order matters: new keys are appended one by one, so the file read back below lists them
    // in this order.
    const std::vector<std::pair<const char*, const char*>> words = {
        {"GateMode", "1342177383"}, {"GeteTiming", "163840001"}, {"ELTiming", "-2146827288"}, {"Option", "191"}};
    for (const auto& [key, value] : words) {
        ASSERT_TRUE(writeProfileString(created, "Ostrel_Config", key, value));
    }
    EXPECT_EQ(readText(created),
              "[Ostrel_Config]\r\nGateMode=1342177383\r\nGeteTiming=163840001\r\n"
              "ELTiming=-2146827288\r\nOption=191\r\n");
    // The same 32 bits read as unsigned: -2146827288 + 4294967296 = 2148140008, which is
    // 0x800A03E8.
    EXPECT_EQ(static_cast<std::uint32_t>(profileInt(created, "Ostrel_Config", "ELTiming", 0)), 0x800A03E8u);
    // Writing a key that exists replaces its value; a second Option line would go unseen, as reads
    // take the first.
    ASSERT_TRUE(writeProfileString(created, "Ostrel_Config", "Option", "5"));
    EXPECT_EQ(profileInt(created, "Ostrel_Config", "Option", 0), 5);
}

TEST_F(ProfileTest, RefusesWritesThatWouldAddLinesOrCannotBeDone) {
    writeText(file_, "[S]\nK=1\n");
    // Each row would change the file's structure if written as it stands: a line break starts a
    // new line, an equals sign in the key moves the split, a leading semicolon turns the entry
    // into a comment, and a closing bracket ends the section name early.
    const std::vector<std::array<const char*, 3>> refused = {
        {"S", "K", "1\n[S]\nK=2"}, {"S", "K", "a\rb"}, {"S", "K=", "1"},  {"S", "", "1"},
        {"S", ";K", "1"},          {"S]x", "K", "1"},  {"S\n", "K", "1"},
    };
    for (const auto& [section, key, value] : refused) {
        EXPECT_FALSE(writeProfileString(file_, section, key, value)) << section << "/" << key << "/" << value;
    }
    // Checked after the whole list, so a refusal that still touched the file would show here.
    EXPECT_EQ(readText(file_), "[S]\nK=1\n");
    // Missing parent folders are not created: the write fails instead.
    EXPECT_FALSE(writeProfileString(folder() / "no" / "such" / "folder.ini", "S", "K", "1"));
    EXPECT_FALSE(writeProfileString(folder(), "S", "K", "1"));
}

TEST_F(ProfileTest, GarbageAndHugeFilesGiveDefaultsWithoutHarm) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    writeText(file_, garbage);
    EXPECT_EQ(profileInt(file_, "Ostrel_Config", "Option", 77), 77);
    EXPECT_EQ(profileString(file_, "Ostrel_Config", "DR_PANEL_IP", "d"), "d");
    ASSERT_TRUE(writeProfileString(file_, "Ostrel_Config", "Option", "3"));
    // The new section has to come after the garbage: the first 1048576 bytes must still be the
    // original ones.
    EXPECT_EQ(readText(file_).substr(0, garbage.size()), garbage);
    EXPECT_EQ(profileInt(file_, "Ostrel_Config", "Option", 77), 3);

    // One line of several megabytes, then the section.
    writeText(file_, std::string(4 << 20, 'k') + "\n[Ostrel_Config]\nOption=9\n");
    EXPECT_EQ(profileInt(file_, "Ostrel_Config", "Option", 77), 9);

    // Over the size limit: read as missing, never rewritten (nothing is cut off).
    std::string huge(kMaxProfileBytes + 1, 'x');
    // The text put in is 27 characters long and replaces 27, so the size stays one byte over the
    // limit. The entry stands at the very start, where reading only part of the file would find
    // 12.
    huge.replace(0, 27, "[Ostrel_Config]\nOption=12\n\n");
    writeText(file_, huge);
    EXPECT_EQ(profileInt(file_, "Ostrel_Config", "Option", 77), 77);
    EXPECT_FALSE(writeProfileString(file_, "Ostrel_Config", "Option", "1"));
    // The refused write must not have shortened the file to the limit or added to it.
    EXPECT_EQ(fs::file_size(file_), huge.size());
}

}  // namespace
}  // namespace ostrel::platform
