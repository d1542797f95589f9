#pragma once
// Internal knobs of the link client, for tests. The console uses ostrel_module.h only.
#include <chrono>

namespace ostrel::detector_link {

struct Timeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds serverProof{3000};  // ClientHello sent -> ServerProof
    std::chrono::milliseconds loginResult{3000};  // ClientProof sent -> LoginResult
    std::chrono::milliseconds silence{5000};      // panel silent while it owes data (mid-frame)
};

// Applies to connections started afterwards.
void setTimeouts(const Timeouts& timeouts);
Timeouts currentTimeouts();

}  // namespace ostrel::detector_link
