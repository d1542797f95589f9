/*
 * Judges address text by parsing it with inet_pton, which accepts no host names, and ruling out
 * special ranges.
 */
#include "connectable_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace ostrel::detector_link {

bool isConnectableAddress(const char* address) {
    in_addr parsed{};
    if (address == nullptr || ::inet_pton(AF_INET, address, &parsed) != 1) {
        return false;
    }
    // In host order the first part is the top byte, as the mask below expects.
    const std::uint32_t host = ntohl(parsed.s_addr);
    const bool unspecified = host == INADDR_ANY;
    const bool broadcast = host == INADDR_BROADCAST;
    const bool multicast = (host & 0xF0000000u) == 0xE0000000u;  // 224.0.0.0/4
    return !unspecified && !broadcast && !multicast;
}

}  // namespace ostrel::detector_link
