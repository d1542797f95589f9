/*
 * Sets SIGPIPE to ignored for the whole process, a setting that exec'd programs inherit.
 */
#include "socket_layer.h"

#include <csignal>

namespace ostrel::platform {

bool initSocketLayer() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

}  // namespace ostrel::platform
