#pragma once
// Internal knobs of the link client, for tests. The console uses ostrel_module.h only.
#include <chrono>

namespace ostrel::detector_link {

struct Timeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds hello{3000};        // connected -> Hello
    std::chrono::milliseconds loginResult{3000};  // Login sent -> LoginResult
    std::chrono::milliseconds silence{5000};      // panel silent while it owes data (mid-frame)
};

// Applies to connections started afterwards.
void setTimeouts(const Timeouts& timeouts);
Timeouts currentTimeouts();

}  // namespace ostrel::detector_link
