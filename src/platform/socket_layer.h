#pragma once

namespace ostrel::platform {

// Prepares the process for socket use: a peer that closes its end must end
// only that connection, never the process, so SIGPIPE is ignored (writes then
// fail with EPIPE instead). False when that cannot be arranged.
bool initSocketLayer();

}  // namespace ostrel::platform
