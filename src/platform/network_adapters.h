#pragma once
// The host's network adapters as the network information dialog proposes
// them: for each adapter its subnet mask, default gateway and DHCP server,
// each dotted text, "0.0.0.0" where unknown. Reading them sends no traffic.
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

inline constexpr const char* kUnknownAddress = "0.0.0.0";

struct NetworkAdapter {
    std::string name;
    std::string subnetMask = kUnknownAddress;  // of its first IPv4 address
    std::string gateway = kUnknownAddress;     // its first default gateway
    std::string dhcpServer = kUnknownAddress;  // the server of its DHCP lease
    bool operator==(const NetworkAdapter&) const = default;
};

class NetworkAdapters {
public:
    virtual ~NetworkAdapters() = default;
    // The adapters in the system's order (loopback excluded); nullopt when the
    // list itself cannot be had.
    virtual std::optional<std::vector<NetworkAdapter>> list() const = 0;
};

}  // namespace ostrel::platform
