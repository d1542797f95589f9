/*
 * Checks the simulator's text control commands and the splitter that cuts incoming bytes into
 * lines. Command lines go straight to the interpreter together with a server object, and the tests
 * compare the exact answer and then the server's state. The tables are scripts, not independent
 * rows: a command sets something, and a following query or a refused command shows what was kept.
 * The splitter is tested separately, with input cut at awkward places and lines longer than the
 * limit.
 */
#include <gtest/gtest.h>

#include "control_channel.h"
#include "panel_server.h"

namespace ostrel::sim {
namespace {

// A command line and its complete answer: a query gives its value on a line before "OK", a refusal
// gives a single "ERR" line.
struct Case {
    const char* line;
    const char* answer;
};

// A server that is never started: the control commands only touch its state.
class ControlChannelTest : public ::testing::Test {
protected:
    // Passes on only the answer's text; the test of "quit" calls the interpreter directly because
    // it needs the close flag.
    std::string run(std::string_view line) { return runControlCommand(server_, line).text; }
    PanelServer server_;
};

TEST_F(ControlChannelTest, CommandsChangeTheStateAndAnswerOkOrErr) {
    // Order matters, since all rows share one server. A dose factor applies to the starting dose
    // and not to the current one: after "dose 6000", "dose 1.5x" gives 12000, which is 1.5 times
    // 8000, not 9000. Double blanks and a trailing carriage return are accepted, and command names
    // are case-sensitive. "fault none sticky" reads back as plain "none".
    const Case cases[] = {
        {"scene", "flat\nOK\n"},
        {"scene phantom", "OK\n"},
        {"scene", "phantom\nOK\n"},
        {"scene  flat\r", "OK\n"},
        {"scene water", "ERR unknown scene\n"},
        {"scene flat phantom", "ERR usage: scene flat|phantom\n"},
        {"dose", "8000\nOK\n"},
        {"dose 6000", "OK\n"},
        {"dose", "6000\nOK\n"},
        {"dose 1.5x", "OK\n"},
        {"dose", "12000\nOK\n"},
        {"dose -3", "ERR dose must be a number of ADU or a factor like 1.5x\n"},
        {"dose abc", "ERR dose must be a number of ADU or a factor like 1.5x\n"},
        {"dose nan", "ERR dose must be a number of ADU or a factor like 1.5x\n"},
        {"dose 1e999", "ERR dose must be a number of ADU or a factor like 1.5x\n"},
        {"dose x", "ERR dose must be a number of ADU or a factor like 1.5x\n"},
        {"dose 101x", "ERR dose factor above 100\n"},
        {"dose 2000000", "ERR dose above 1000000 ADU\n"},
        {"dose", "12000\nOK\n"},  // a refused value leaves the dose alone
        {"pacing", "1000\nOK\n"},
        {"pacing unlimited", "OK\n"},
        {"pacing", "unlimited\nOK\n"},
        {"pacing 250", "OK\n"},
        {"pacing", "250\nOK\n"},
        {"pacing default", "OK\n"},
        {"pacing", "1000\nOK\n"},
        {"pacing 0", "ERR pacing must be unlimited, default or Mbit/s above 0\n"},
        {"pacing fast", "ERR pacing must be unlimited, default or Mbit/s above 0\n"},
        {"fault", "none\nOK\n"},
        {"fault drop-mid-frame", "OK\n"},
        {"fault", "drop-mid-frame\nOK\n"},
        {"fault malformed sticky", "OK\n"},
        {"fault", "malformed sticky\nOK\n"},
        {"fault none sticky", "OK\n"},
        {"fault", "none\nOK\n"},
        {"fault bogus", "ERR unknown fault\n"},
        {"fault oversized forever", "ERR usage: fault <mode> [sticky]\n"},
        {"words",
         "0x50000067 0x00A0001E 0x09C40001 0x0FA000C8 0x800A03E8 0x0004073C 0x80000000 0x03E80000 0x00000000\nOK\n"},
        {"stats",
         "connections=0 logins=0 refused_logins=0 abandoned_logins=0 setconfig=0 requestconfig=0 ready=0 "
         "frames_sent=0 frames_failed=0 resets=0 setnetwork=0 gatemode_reports=0 protocol_errors=0 "
         "flood_messages=0\nOK\n"},
        {"words now", "ERR words takes no argument\n"},
        {"", "ERR empty command\n"},
        {" \t ", "ERR empty command\n"},
        {"WORDS", "ERR unknown command\n"},
        {"rm -rf /", "ERR unknown command\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.answer) << "command: " << c.line;
    }

    // The state left by the last accepted command of each kind; the refused lines after them
    // changed nothing. Pacing is back at its default through "pacing default".
    EXPECT_EQ(server_.scene(), Scene::Flat);
    EXPECT_DOUBLE_EQ(server_.dose(), 12000.0);
    EXPECT_DOUBLE_EQ(server_.pacing(), kDefaultPacingMbps);
    EXPECT_EQ(server_.fault(), FaultMode::None);
}

TEST_F(ControlChannelTest, EveryFaultNameArmsItsMode) {
    // The modes that need no amounts; floods and drips have their own test below.
    const std::pair<const char*, FaultMode> faults[] = {
        {"refuse-login", FaultMode::RefuseLogin},
        {"impostor", FaultMode::Impostor},
        {"drop-mid-frame", FaultMode::DropMidFrame},
        {"stall-mid-frame", FaultMode::StallMidFrame},
        {"malformed", FaultMode::Malformed},
        {"oversized", FaultMode::Oversized},
        {"chunk-outside-frame", FaultMode::ChunkOutsideFrame},
    };
    // Checks the names in both directions, from text to mode through the command and from mode to
    // text through faultName(). Each command replaces the fault armed before it, and without the
    // word "sticky" the flag must be off.
    for (const auto& [name, mode] : faults) {
        EXPECT_EQ(run(std::string("fault ") + name), "OK\n");
        EXPECT_EQ(server_.fault(), mode) << name;
        EXPECT_FALSE(server_.faultSticky());
        EXPECT_EQ(faultName(mode), name);
    }
}

// Floods and drips are armed with the amounts that bound them; a missing, zero or oversized amount is refused
// and leaves the armed fault alone.
TEST_F(ControlChannelTest, FloodAndDripFaultsTakeTheirBounds) {
    // The limits are tried on both sides: a count of 10000000 is taken and 10000001 refused, and
    // 3601 seconds is one too many. "1e3" is refused although it would mean 1000, so a count has
    // to be written in plain digits. An unknown last word gets the general usage text instead of
    // the fault's own. After the run of refusals the query still answers "drip 1 40".
    const Case cases[] = {
        {"fault flood-aborts 1000", "OK\n"},
        {"fault", "flood-aborts 1000\nOK\n"},
        {"fault flood-reports 5 sticky", "OK\n"},
        {"fault", "flood-reports 5 sticky\nOK\n"},
        {"fault flood-keepalives 10000000", "OK\n"},
        {"fault", "flood-keepalives 10000000\nOK\n"},
        {"fault drip 1 40", "OK\n"},
        {"fault", "drip 1 40\nOK\n"},
        {"fault flood-aborts", "ERR usage: fault flood-aborts <count 1..10000000> [sticky]\n"},
        {"fault flood-aborts 0", "ERR usage: fault flood-aborts <count 1..10000000> [sticky]\n"},
        {"fault flood-reports 10000001", "ERR usage: fault flood-reports <count 1..10000000> [sticky]\n"},
        {"fault flood-keepalives -5", "ERR usage: fault flood-keepalives <count 1..10000000> [sticky]\n"},
        {"fault flood-keepalives 1e3", "ERR usage: fault flood-keepalives <count 1..10000000> [sticky]\n"},
        {"fault flood-aborts 10 forever", "ERR usage: fault <mode> [sticky]\n"},
        {"fault drip 100", "ERR usage: fault drip <bytes/s 1..100000000> <seconds 1..3600> [sticky]\n"},
        {"fault drip 100 0", "ERR usage: fault drip <bytes/s 1..100000000> <seconds 1..3600> [sticky]\n"},
        {"fault drip 100 3601", "ERR usage: fault drip <bytes/s 1..100000000> <seconds 1..3600> [sticky]\n"},
        {"fault drip 0 10", "ERR usage: fault drip <bytes/s 1..100000000> <seconds 1..3600> [sticky]\n"},
        {"fault", "drip 1 40\nOK\n"},
        {"fault drip 20 3 sticky", "OK\n"},
        {"fault", "drip 20 3 sticky\nOK\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.answer) << "command: " << c.line;
    }
    EXPECT_EQ(server_.fault(), FaultMode::Drip);
    // The count is back to 0: the 10000000 of the earlier flood does not linger once a drip is
    // armed.
    EXPECT_EQ(server_.faultAmounts(), (FaultAmounts{.count = 0, .bytesPerSecond = 20, .seconds = 3}));
}

TEST_F(ControlChannelTest, QuitClosesAndOddBytesNeverCrash) {
    // Only the flag is checked here: "quit" asks for the connection to be closed, an ordinary
    // command leaves it open.
    EXPECT_TRUE(runControlCommand(server_, "quit").close);
    EXPECT_FALSE(runControlCommand(server_, "stats").close);
    // One character over the limit, the shortest line that must be refused for its length.
    EXPECT_EQ(run(std::string(kMaxControlLine + 1, 'a')), "ERR line too long\n");
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty. The ten bytes include the word "scene", but the bytes before the
    // blank form the command name, so it is unknown.
    const std::string binary("\x00\xff\x01 scene\x00", 10);
    EXPECT_EQ(run(binary), "ERR unknown command\n");
}

TEST(LineSplitter, SplitsAcrossFeedsAndDropsOverlongLinesOnce) {
    LineSplitter s;
    // A piece without a line end yields nothing yet and is kept for the next feed.
    EXPECT_TRUE(s.feed("sce").empty());
    auto lines = s.feed("ne flat\r\nwords\n");
    ASSERT_EQ(lines.size(), 2u);
    // The kept "sce" is joined with "ne flat". Only the newline is cut off; the carriage return
    // stays in the text and is left to the command interpreter, which accepts it.
    EXPECT_EQ(lines[0].text, "scene flat\r");
    EXPECT_EQ(lines[1].text, "words");

    // Reported as soon as it passes the limit, without waiting for a newline, so an endless line
    // cannot pile up in memory.
    lines = s.feed(std::string(10'000, 'x'));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].overlong);
    // The 5,000 further characters belong to the line already reported, so they give no second
    // report. Their newline ends the dropping, and "stats" comes through as a normal line.
    lines = s.feed(std::string(5'000, 'y') + "\nstats\n");  // the rest of the long line is dropped
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].overlong);
    EXPECT_EQ(lines[0].text, "stats");

    // With the carriage return the text is one character longer than kMaxControlLine, and it must
    // still not count as overlong.
    lines = s.feed(std::string(kMaxControlLine, 'z') + "\r\n");  // longest line with a CRLF end fits
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].overlong);
}

}  // namespace
}  // namespace ostrel::sim
