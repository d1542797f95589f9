/*
 * Turns string numbers into fixed texts; the int overload casts and forwards, so unlisted numbers
 * leave the switch with an empty view.
 */
#include "string_resources.h"

namespace ostrel {

std::string_view loadString(StringId stringId) {
    switch (stringId) {
        case StringId::AboutMenu:
            return "&About DQ...";
        case StringId::SocketInitFailed:
            return "Windows sockets initialization failed.";
    }
    return {};
}

std::string_view loadString(int stringId) {
    return loadString(static_cast<StringId>(stringId));
}

}  // namespace ostrel
