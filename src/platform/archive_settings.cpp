/*
 * Reads the [Archive] keys one by one over an ArchiveSettings that already holds the defaults, so
 * an absent or empty key changes nothing. A value that cannot be used adds a sentence to problems
 * and the load goes on. Servers go through parseServerAddress and numbers through readNumber,
 * which share wholeNumber for their digits. LocalAeTitle has to be settled before StationAeTitle,
 * whose message names it as the fallback.
 */
#include "archive_settings.h"

#include <algorithm>
#include <charconv>

#include "profile.h"
#include "settings_text.h"

namespace ostrel::platform {
namespace {

constexpr std::size_t kMaxValueChars = 1024;

std::string where(std::string_view key) {
    return "console.ini [Archive] " + std::string(key) + ": ";
}

// The text counts only when from_chars consumes all of it: "30" gives 30, while "30s", "+30" and "
// 30" give nullopt. A number too large for long comes back as an error and gives nullopt too.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Plain ASCII ranges keep the locale out of the answer. A ':' is refused, so an IPv6 address such
// as "::1" is not taken as a host.
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// The caller passes the default in `value`; it stays there when the key is empty or unusable, and
// the message names it as the number in use.
void readNumber(const std::filesystem::path& file, std::string_view key, long low, long high, int& value,
                std::vector<std::string>& problems) {
    const std::string text = profileString(file, kArchiveSection, key, "", kMaxValueChars);
    if (text.empty()) {
        return;
    }
    const std::optional<long> number = wholeNumber(text);
    if (!number || *number < low || *number > high) {
        problems.push_back(where(key) + "\"" + text + "\" is not a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + "; " + std::to_string(value) + " is used");
        return;
    }
    // The cast loses nothing as long as callers keep `low` and `high` within int; the largest
    // limit used here is 604800.
    value = static_cast<int>(*number);
}

}  // namespace

bool isValidAeTitle(std::string_view title) {
    if (title.empty() || title.size() > 16) {
        return false;
    }
    if (std::all_of(title.begin(), title.end(), [](char c) { return c == ' '; })) {
        return false;
    }
    // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are
    // above 0x7e). The backslash separates values in DICOM, so a title cannot carry it.
    return std::all_of(title.begin(), title.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
}

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* error) {
    const auto fail = [&](std::string why) -> std::optional<ServerAddress> {
        if (error) {
            *error = "\"" + std::string(text) + "\" is not AE@HOST:PORT: " + why;
        }
        return std::nullopt;
    };
    // The last '@' divides title and host, because a title may contain '@' and a host may not:
    // "A@B@host:104" gives the title "A@B" and the host "host".
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos) {
        return fail("no '@' after the AE title");
    }
    const std::size_t colon = text.rfind(':');
    // A colon inside the title does not count as the one before the port: in "A:B@host" the last
    // ':' is at 1 and the '@' at 3, so the port is reported missing.
    if (colon == std::string_view::npos || colon < at) {
        return fail("no ':' before the port");
    }
    ServerAddress address;
    address.aeTitle = std::string(text.substr(0, at));
    address.host = std::string(text.substr(at + 1, colon - at - 1));
    if (!isValidAeTitle(address.aeTitle)) {
        return fail("the AE title must be 1 to 16 printable characters without a backslash");
    }
    if (address.host.empty() || address.host.size() > 253 ||
        !std::all_of(address.host.begin(), address.host.end(), isHostCharacter) || address.host.front() == '-') {
        return fail("the host must be a name or address of letters, digits, '.', '-' and '_'");
    }
    const std::optional<long> port = wholeNumber(text.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) {
        return fail("the port must be a number from 1 to 65535");
    }
    address.port = static_cast<std::uint16_t>(*port);
    return address;
}

ArchiveSettings readArchiveSettings(const std::filesystem::path& file) {
    ArchiveSettings settings;
    const std::string local = profileString(file, kArchiveSection, "LocalAeTitle", "", kMaxValueChars);
    if (!local.empty()) {
        if (isValidAeTitle(local)) {
            settings.localAeTitle = local;
        } else {
            settings.problems.push_back(where("LocalAeTitle") + "\"" + local +
                                        "\" is not 1 to 16 printable characters without a backslash; " +
                                        settings.localAeTitle + " is used");
        }
    }
    const std::string station = profileString(file, kArchiveSection, "StationAeTitle", "", kMaxValueChars);
    if (!station.empty()) {
        if (isValidAeTitle(station)) {
            settings.stationAeTitle = station;
        } else {
            settings.problems.push_back(where("StationAeTitle") + "\"" + station + "\" is not an AE title; " +
                                        settings.localAeTitle + " is used");
        }
    }
    const std::string worklist = profileString(file, kArchiveSection, "Worklist", "", kMaxValueChars);
    if (!worklist.empty()) {
        std::string why;
        // A failed parse leaves the optional empty, which is also how "no worklist" is stored.
        settings.worklist = parseServerAddress(worklist, &why);
        if (!settings.worklist) {
            settings.problems.push_back(where("Worklist") + why + "; no worklist is asked");
        }
    }
    const std::string archives = profileString(file, kArchiveSection, "Archives", "", kMaxValueChars);
    std::size_t start = 0;
    while (start < archives.size()) {
        // Without a further comma find gives npos, and min turns that into the length. For
        // "A@h:1,,B@k:2" the pieces end at 5, 6 and 12; the empty middle one is skipped, and start
        // becomes 13, which ends the loop.
        const std::size_t end = std::min(archives.find(',', start), archives.size());
        const std::string one = trimmedValue(std::string_view(archives).substr(start, end - start));
        start = end + 1;
        if (one.empty()) {
            continue;
        }
        std::string why;
        if (std::optional<ServerAddress> address = parseServerAddress(one, &why)) {
            // A server listed twice is kept once, at its first place. Title, host and port must
            // all be equal, so two titles on one host stay separate archives.
            if (std::find(settings.archives.begin(), settings.archives.end(), *address) == settings.archives.end()) {
                settings.archives.push_back(*address);
            }
        } else {
            settings.problems.push_back(where("Archives") + why + "; it is left out");
        }
    }
    // readNumber works on an int, so the port passes through a local one; the limit of 65535 makes
    // it fit the 16-bit field.
    int port = 0;
    readNumber(file, "CommitmentPort", 0, 65535, port, settings.problems);
    settings.commitmentPort = static_cast<std::uint16_t>(port);
    readNumber(file, "ConnectTimeoutSeconds", 1, 600, settings.connectTimeoutSeconds, settings.problems);
    readNumber(file, "ReplyTimeoutSeconds", 1, 3600, settings.replyTimeoutSeconds, settings.problems);
    readNumber(file, "CommitmentTimeoutSeconds", 1, 86400, settings.commitmentTimeoutSeconds, settings.problems);
    readNumber(file, "RetryFirstSeconds", 1, 86400, settings.retryFirstSeconds, settings.problems);
    readNumber(file, "RetryMaxSeconds", 1, 7 * 86400, settings.retryMaxSeconds, settings.problems);
    readNumber(file, "KeepCommittedDays", 0, 3650, settings.keepCommittedDays, settings.problems);
    // Keeps the longest wait from falling below the first one: RetryFirstSeconds=900 with the
    // default maximum of 600 gives a maximum of 900. No problem line is added for this.
    if (settings.retryMaxSeconds < settings.retryFirstSeconds) {
        settings.retryMaxSeconds = settings.retryFirstSeconds;
    }
    return settings;
}

// The numbers repeat the initial values in ArchiveSettings and must change together with them, or
// a new file would behave differently from one without the section. The leading newline sets the
// section apart from the text before it.
std::string defaultArchiveSection() {
    return "\n[Archive]\n"
           "; The console's AE title, the worklist server and the archives as AE@HOST:PORT (archives comma\n"
           "; separated). Images count as archived only when the archive has committed them.\n"
           "LocalAeTitle=OSTREL\n"
           "Worklist=\n"
           "Archives=\n"
           "; Port on which archives send their commitment reports on a new association; 0: none.\n"
           "CommitmentPort=0\n"
           "ConnectTimeoutSeconds=10\n"
           "ReplyTimeoutSeconds=30\n"
           "CommitmentTimeoutSeconds=120\n"
           "RetryFirstSeconds=10\n"
           "RetryMaxSeconds=600\n"
           "KeepCommittedDays=7\n";
}

}  // namespace ostrel::platform
