// Which addresses the link library will open a connection to.
#include <gtest/gtest.h>

#include "connectable_address.h"

namespace ostrel::detector_link {
namespace {

TEST(ConnectableAddress, OnlyDottedUnicastAddressesAreConnectable) {
    const struct {
        const char* address;
        bool connectable;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"198.51.100.7", true},     // an ordinary unicast address (documentation range)
        {"223.255.255.254", true},  // just below the multicast range
        {"0.0.0.1", true},          // only the whole-zero address is "unspecified"
        {"255.255.255.254", true},
        {"", false},
        {" ", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"224.0.0.0", false},
        {"224.0.0.1", false},
        {"239.255.255.255", false},
        {"not-an-address", false},
        {"localhost", false},  // no name lookups
        {"127.0.0.1 ", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"256.1.1.1", false},
        {"::1", false},  // the link speaks IPv4 only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isConnectableAddress(c.address), c.connectable) << '"' << c.address << '"';
    }
    EXPECT_FALSE(isConnectableAddress(nullptr));
}

}  // namespace
}  // namespace ostrel::detector_link
