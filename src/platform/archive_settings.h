#pragma once
// Where the console sends its images and asks for its patients, from the
// [Archive] section of the console's settings file:
//
//   [Archive]
//   LocalAeTitle=OSTREL               the console's own AE title
//   Worklist=AE@HOST:PORT             the modality worklist server; empty: none
//   Archives=AE@HOST:PORT,...         where images are stored and committed; empty: none
//   CommitmentPort=0                  port on which the archive's commitment reports arrive; 0: same association only
//   ConnectTimeoutSeconds=10
//   ReplyTimeoutSeconds=30            one DIMSE reply
//   CommitmentTimeoutSeconds=120      the commitment report after the request
//   RetryFirstSeconds=10              first wait after an archive could not be reached, doubled each time
//   RetryMaxSeconds=600
//   KeepCommittedDays=7               local copies of committed images are deleted after this; 0: never
//   StationAeTitle=                   the worklist's scheduled station AE; empty: LocalAeTitle
//
// Nothing here speaks DICOM; src/archive does.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

inline constexpr std::string_view kArchiveSection = "Archive";
inline constexpr std::string_view kDefaultLocalAeTitle = "OSTREL";

// One DICOM peer: the called AE title, the host and the port.
struct ServerAddress {
    std::string aeTitle;
    std::string host;
    std::uint16_t port = 0;

    std::string text() const { return aeTitle + "@" + host + ":" + std::to_string(port); }
    bool operator==(const ServerAddress&) const = default;
};

// 1 to 16 characters of printable ASCII without a backslash, not only blanks.
bool isValidAeTitle(std::string_view title);

// "AE@HOST:PORT": an AE title as above, a host name or IPv4 address of
// letters, digits, '.', '-' and '_', and a port from 1 to 65535. On failure
// nullopt, with the reason in *error when given.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* error = nullptr);

struct ArchiveSettings {
    std::string localAeTitle = std::string(kDefaultLocalAeTitle);
    std::string stationAeTitle;  // the worklist's scheduled station; empty: localAeTitle
    std::optional<ServerAddress> worklist;
    std::vector<ServerAddress> archives;
    std::uint16_t commitmentPort = 0;
    int connectTimeoutSeconds = 10;
    int replyTimeoutSeconds = 30;
    int commitmentTimeoutSeconds = 120;
    int retryFirstSeconds = 10;
    int retryMaxSeconds = 600;
    int keepCommittedDays = 7;
    // One line per value that could not be used (its default is used instead).
    std::vector<std::string> problems;

    const std::string& scheduledStation() const { return stationAeTitle.empty() ? localAeTitle : stationAeTitle; }
};

// Reads the [Archive] section of `file`; missing keys give the defaults.
ArchiveSettings readArchiveSettings(const std::filesystem::path& file);

// The section as a newly created settings file holds it, comments included.
std::string defaultArchiveSection();

}  // namespace ostrel::platform
