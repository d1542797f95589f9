#pragma once
// One DICOM peer as the console reaches it: our AE title, the server and the
// bounds on every wait, so no call hangs on a silent peer.
#include <string>

#include "archive_settings.h"

namespace ostrel::archive {

struct DicomPeer {
    std::string localAeTitle = std::string(platform::kDefaultLocalAeTitle);
    platform::ServerAddress server;
    int connectTimeoutSeconds = 10;
    int replyTimeoutSeconds = 30;
};

// The toolkit's own log lines (every association step, warnings about files) off: the callers tell the
// operator what went wrong in their own words. Affects the whole process.
void quietToolkitLog();

// The peer `server` as the settings describe the console.
DicomPeer peerFromSettings(const platform::ArchiveSettings& settings, const platform::ServerAddress& server);

// What came of one exchange: ok, or a sentence for the operator naming the server.
struct PeerResult {
    bool ok = false;
    std::string message;

    explicit operator bool() const { return ok; }
};

}  // namespace ostrel::archive
