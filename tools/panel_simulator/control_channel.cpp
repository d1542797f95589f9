/*
 * Turns control lines into calls on a SimulatorControls and builds the text answers. LineSplitter
 * cuts the incoming bytes into lines and holds the one piece of state kept here between calls,
 * while runControlCommand cuts a line into words, checks them and only then calls a setter, so a
 * refused command changes nothing. A settings command given without arguments reads the current
 * value back. Fault names go through one table in both directions.
 */
#include "control_channel.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace ostrel::sim {
namespace {

// Both lookups below scan this table. A mode left out of it would read back as "none" and be
// refused as input, so a new mode needs an entry here and a larger array size.
constexpr std::array<std::pair<FaultMode, std::string_view>, 12> kFaultNames{{
    {FaultMode::None, "none"},
    {FaultMode::RefuseLogin, "refuse-login"},
    {FaultMode::Impostor, "impostor"},
    {FaultMode::DropMidFrame, "drop-mid-frame"},
    {FaultMode::StallMidFrame, "stall-mid-frame"},
    {FaultMode::Malformed, "malformed"},
    {FaultMode::Oversized, "oversized"},
    {FaultMode::ChunkOutsideFrame, "chunk-outside-frame"},
    {FaultMode::FloodAborts, "flood-aborts"},
    {FaultMode::FloodReports, "flood-reports"},
    {FaultMode::FloodKeepalives, "flood-keepalives"},
    {FaultMode::Drip, "drip"},
}};

// The words are views into the caller's buffer and are valid only as long as it is. Spaces and
// tabs separate words in runs of any length: " dose \t2x " gives "dose" and "2x".
std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
            ++i;
        }
        // Trailing blanks leave i equal to start, and then nothing is pushed. No word is therefore
        // empty, which the dose command relies on when it calls back() on its argument.
        if (i > start) {
            words.push_back(s.substr(start, i - start));
        }
    }
    return words;
}

std::optional<double> parseNumber(std::string_view s) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole word must be consumed, so "12abc" fails although 12 was read. from_chars also
    // accepts "inf" and "nan", which the isfinite test turns away before they reach a range check.
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// A whole number 1..max, digits only.
std::optional<std::uint64_t> parseCount(std::string_view s, std::uint64_t max) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reads no minus sign for an unsigned type and reports overflow through ec, so "-1"
    // and a 30-digit number both fail here instead of wrapping to a valid count.
    if (ec != std::errc{} || end != s.data() + s.size() || v < 1 || v > max) {
        return std::nullopt;
    }
    return v;
}

// Ten significant digits without trailing zeros: 1000.0 is shown as "1000" and 2.50 as "2.5".
std::string formatNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// A body gets its own line end before the "OK" line. An empty body adds no blank line, so the
// answer is just "OK".
ControlAnswer ok(std::string body = {}) {
    if (!body.empty()) {
        body += '\n';
    }
    return {body + "OK\n", false};
}
ControlAnswer err(std::string_view reason) {
    return {"ERR " + std::string(reason) + "\n", false};
}

constexpr std::string_view kHelp =
    "scene [flat|phantom]\n"
    "dose [<ADU>|<factor>x]\n"
    "pacing [unlimited|default|<Mbit/s>]\n"
    "fault [none|refuse-login|impostor|drop-mid-frame|stall-mid-frame|malformed|oversized|chunk-outside-frame] "
    "[sticky]\n"
    "fault flood-aborts|flood-reports|flood-keepalives <count> [sticky]\n"
    "fault drip <bytes/s> <seconds> [sticky]\n"
    "words\n"
    "stats\n"
    "quit";

}  // namespace

// Decides both how many words the fault command expects and whether its read-back shows amounts,
// so the two stay in step.
bool faultTakesAmounts(FaultMode mode) {
    return mode == FaultMode::FloodAborts || mode == FaultMode::FloodReports || mode == FaultMode::FloodKeepalives ||
           mode == FaultMode::Drip;
}

std::string_view faultName(FaultMode mode) {
    for (const auto& [m, name] : kFaultNames) {
        if (m == mode) {
            return name;
        }
    }
    return "none";
}

// The match is exact and case-sensitive. An unknown name gives nullopt, kept apart from the valid
// answer None.
std::optional<FaultMode> parseFaultMode(std::string_view name) {
    for (const auto& [m, n] : kFaultNames) {
        if (n == name) {
            return m;
        }
    }
    return std::nullopt;
}

std::string_view sceneName(Scene scene) {
    return scene == Scene::Phantom ? "phantom" : "flat";
}

// Writes name=value pairs with a single space between them, in table order. A new counter appears
// in the answer only once it is added here and the array size raised.
std::string PanelStats::line() const {
    std::string s;
    const std::array<std::pair<std::string_view, std::uint64_t>, 14> items{{
        {"connections", connections},
        {"logins", logins},
        {"refused_logins", refusedLogins},
        {"abandoned_logins", abandonedLogins},
        {"setconfig", setconfig},
        {"requestconfig", requestconfig},
        {"ready", ready},
        {"frames_sent", framesSent},
        {"frames_failed", framesFailed},
        {"resets", resets},
        {"setnetwork", setnetwork},
        {"gatemode_reports", gatemodeReports},
        {"protocol_errors", protocolErrors},
        {"flood_messages", floodMessages},
    }};
    for (const auto& [name, value] : items) {
        if (!s.empty()) {
            s += ' ';
        }
        s += name;
        s += '=';
        s += std::to_string(value);
    }
    return s;
}

ControlAnswer runControlCommand(SimulatorControls& target, std::string_view line) {
    // The '\r' goes before the length test, so a line of exactly kMaxControlLine bytes still
    // passes when it came with a CRLF end.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > kMaxControlLine) {
        return err("line too long");
    }
    const std::vector<std::string_view> w = splitWords(line);
    if (w.empty()) {
        return err("empty command");
    }
    const std::string_view cmd = w[0];

    if (cmd == "scene") {
        if (w.size() == 1) {
            return ok(std::string(sceneName(target.scene())));
        }
        if (w.size() != 2) {
            return err("usage: scene flat|phantom");
        }
        if (w[1] == "flat") {
            target.setScene(Scene::Flat);
        } else if (w[1] == "phantom") {
            target.setScene(Scene::Phantom);
        } else {
            return err("unknown scene");
        }
        return ok();
    }
    if (cmd == "dose") {
        if (w.size() == 1) {
            return ok(formatNumber(target.dose()));
        }
        if (w.size() != 2) {
            return err("usage: dose <ADU>|<factor>x");
        }
        std::string_view arg = w[1];
        const bool factor = arg.back() == 'x';
        // The suffix is cut before parsing because parseNumber wants the whole word. A lone "x"
        // leaves an empty string, which fails to parse and is refused.
        if (factor) {
            arg.remove_suffix(1);
        }
        const std::optional<double> v = parseNumber(arg);
        if (!v || *v < 0.0) {
            return err("dose must be a number of ADU or a factor like 1.5x");
        }
        if (factor && *v > kMaxDoseFactor) {
            return err("dose factor above 100");
        }
        if (!factor && *v > kMaxDoseAdu) {
            return err("dose above 1000000 ADU");
        }
        // A factor scales the fixed default dose, not the current one, so sending "2x" twice still
        // gives twice the default.
        target.setDose(factor ? *v * kDefaultDoseAdu : *v);
        return ok();
    }
    if (cmd == "pacing") {
        if (w.size() == 1) {
            const double p = target.pacing();
            return ok(p <= 0.0 ? std::string("unlimited") : formatNumber(p));
        }
        if (w.size() != 2) {
            return err("usage: pacing unlimited|default|<Mbit/s>");
        }
        if (w[1] == "unlimited") {
            target.setPacing(0.0);
        } else if (w[1] == "default") {
            target.setPacing(kDefaultPacingMbps);
        } else {
            const std::optional<double> v = parseNumber(w[1]);
            // Zero is refused as a number because setPacing takes 0 to mean unlimited; that
            // setting has to be asked for by its word.
            if (!v || *v <= 0.0 || *v > kMaxPacingMbps) {
                return err("pacing must be unlimited, default or Mbit/s above 0");
            }
            target.setPacing(*v);
        }
        return ok();
    }
    if (cmd == "fault") {
        if (w.size() == 1) {
            // The read-back uses the same word order as the command, for example "drip 1000 5
            // sticky" for 1000 bytes/s over 5 seconds.
            const FaultMode mode = target.fault();
            std::string s(faultName(mode));
            if (faultTakesAmounts(mode)) {
                const FaultAmounts a = target.faultAmounts();
                s += ' ' + std::to_string(mode == FaultMode::Drip ? a.bytesPerSecond : a.count);
                if (mode == FaultMode::Drip) {
                    s += ' ' + std::to_string(a.seconds);
                }
            }
            if (mode != FaultMode::None && target.faultSticky()) {
                s += " sticky";
            }
            return ok(s);
        }
        const std::optional<FaultMode> mode = parseFaultMode(w[1]);
        if (!mode) {
            return err("unknown fault");
        }
        // Floods and drips are bounded by the amounts given with them.
        std::size_t next = 2;
        FaultAmounts amounts;
        if (*mode == FaultMode::Drip) {
            // The size is tested before indexing, so a missing word and a malformed one both end
            // as nullopt and get the same usage answer.
            const auto rate = w.size() > 2 ? parseCount(w[2], kMaxDripRate) : std::nullopt;
            const auto seconds = w.size() > 3 ? parseCount(w[3], kMaxDripSeconds) : std::nullopt;
            if (!rate || !seconds) {
                return err("usage: fault drip <bytes/s 1..100000000> <seconds 1..3600> [sticky]");
            }
            amounts.bytesPerSecond = *rate;
            amounts.seconds = *seconds;
            next = 4;
        } else if (faultTakesAmounts(*mode)) {
            const auto count = w.size() > 2 ? parseCount(w[2], kMaxFloodCount) : std::nullopt;
            if (!count) {
                return err("usage: fault " + std::string(w[1]) + " <count 1..10000000> [sticky]");
            }
            amounts.count = *count;
            next = 3;
        }
        bool sticky = false;
        // next is the index just past the mode and its amounts, where "sticky" may stand. In
        // "fault drip 1000 5 sticky" next is 4 and there are 5 words, so w[4] is checked; anything
        // longer is refused.
        if (w.size() == next + 1) {
            if (w[next] != "sticky") {
                return err("usage: fault <mode> [sticky]");
            }
            sticky = true;
        } else if (w.size() > next + 1) {
            return err("usage: fault <mode> [sticky]");
        }
        // The amounts go first so that the mode is never armed with those of an earlier fault. For
        // modes without amounts this stores zeros. Sticky is dropped for None, which has nothing
        // to repeat.
        target.setFaultAmounts(amounts);
        target.setFault(*mode, sticky && *mode != FaultMode::None);
        return ok();
    }
    if (cmd == "words" || cmd == "stats" || cmd == "quit" || cmd == "help") {
        if (w.size() != 1) {
            return err(std::string(cmd) + " takes no argument");
        }
        if (cmd == "stats") {
            return ok(target.stats().line());
        }
        if (cmd == "help") {
            return ok(std::string(kHelp));
        }
        if (cmd == "quit") {
            // The client still gets its "OK"; the close flag tells the caller to end the
            // connection.
            return {"OK\n", true};
        }
        std::string s;
        for (std::uint32_t word : target.words().reportOrder()) {
            char buf[16];
            // The separator is written before each word but the first. At most 11 characters and
            // the terminator are needed, which fits in buf.
            std::snprintf(buf, sizeof buf, "%s0x%08X", s.empty() ? "" : " ", static_cast<unsigned>(word));
            s += buf;
        }
        return ok(s);
    }
    return err("unknown command");
}

// Lines may be split across calls in any way: feeding "stats\nqu" returns "stats", and a later
// "it\n" returns "quit". An unfinished line waits in partial_.
std::vector<LineSplitter::Line> LineSplitter::feed(std::string_view bytes) {
    std::vector<Line> lines;
    for (char ch : bytes) {
        if (ch == '\n') {
            if (discarding_) {
                discarding_ = false;
            } else {
                // The move leaves partial_ in an unspecified state; the clear() below makes it
                // usable for the next line.
                lines.push_back({std::move(partial_), false});
            }
            partial_.clear();
            continue;
        }
        if (discarding_) {
            continue;
        }
        // One byte of slack for the '\r' of a CRLF line end.
        if (partial_.size() >= kMaxControlLine + 1) {
            // Reported as soon as the limit is passed, not at the line end, so memory stays
            // bounded even if no '\n' ever comes. discarding_ then swallows the rest, and the next
            // '\n' only ends the discarding without yielding a second entry.
            lines.push_back({{}, true});
            partial_.clear();
            discarding_ = true;
            continue;
        }
        partial_ += ch;
    }
    return lines;
}

}  // namespace ostrel::sim
