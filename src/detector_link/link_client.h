#pragma once
// Internal knobs of the link client, for tests. The console uses ostrel_module.h only.
#include <chrono>
#include <cstdint>

namespace ostrel::detector_link {

struct Timeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds serverProof{3000};  // ClientHello sent -> ServerProof
    std::chrono::milliseconds loginResult{3000};  // ClientProof sent -> LoginResult
    std::chrono::milliseconds silence{5000};      // panel silent while it owes data (mid-frame)
    // From FrameStart to FrameEnd/FrameAbort: a frame dripped slowly enough never trips `silence`.
    std::chrono::milliseconds frameDeadline{30000};
};

// Applies to connections started afterwards.
void setTimeouts(const Timeouts& timeouts);
Timeouts currentTimeouts();

// Messages dropped by all connections since start because nothing asked for them or they were out of
// place (an unsolicited report, a FrameAbort outside a frame). The connection stays up.
std::uint64_t protocolErrorCount();

}  // namespace ostrel::detector_link
