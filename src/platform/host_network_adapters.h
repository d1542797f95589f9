#pragma once
// NetworkAdapters read from this Linux host: the interfaces (getifaddrs) in
// index order, gateways from the kernel's routing table, DHCP servers from the
// lease files of systemd-networkd, dhclient and NetworkManager. Only local
// files and interface data are read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network_adapters.h"

struct ifaddrs;

namespace ostrel::platform {

// Where the host keeps what the adapters are read from.
struct HostNetworkSources {
    std::filesystem::path routeTable = "/proc/net/route";
    // systemd-networkd: one file per interface, named by its index.
    std::filesystem::path networkdLeases = "/run/systemd/netif/leases";
    // dhclient and NetworkManager lease files (*.lease, *.leases).
    std::vector<std::filesystem::path> leaseFolders = {"/var/lib/dhcp", "/var/lib/dhclient", "/var/lib/NetworkManager"};
};

// One interface as the host reports it, before gateways and leases are added.
struct HostInterface {
    std::string name;
    unsigned index = 0;
    std::optional<std::string> firstIpv4Mask;  // dotted
};

class HostNetworkAdapters final : public NetworkAdapters {
public:
    explicit HostNetworkAdapters(HostNetworkSources sources = {}) : sources_(std::move(sources)) {}

    std::optional<std::vector<NetworkAdapter>> list() const override;

    // The adapters for the given interfaces (already in order), with gateways
    // and DHCP servers read from the sources.
    std::vector<NetworkAdapter> adaptersFor(const std::vector<HostInterface>& interfaces) const;

private:
    std::string dhcpServerOf(const HostInterface& interface) const;

    HostNetworkSources sources_;
};

// The interfaces of a getifaddrs list in index order, loopback left out,
// each with the mask of its first IPv4 address.
std::vector<HostInterface> hostInterfacesFrom(const ifaddrs* list);

// The first default gateway of `interfaceName` in /proc/net/route text, or
// "0.0.0.0" when it has none.
std::string defaultGatewayIn(std::string_view routeTable, std::string_view interfaceName);

// The DHCP server of the last lease for `interfaceName` in dhclient's lease
// file format.
std::optional<std::string> dhcpServerInDhclientLeases(std::string_view leases, std::string_view interfaceName);

// SERVER_ADDRESS of a lease in systemd-networkd's (and NetworkManager's
// internal client's) key=value format.
std::optional<std::string> dhcpServerInKeyValueLease(std::string_view lease);

// The canonical dotted form of an IPv4 address text; nullopt for anything else.
std::optional<std::string> dottedIpv4(std::string_view text);

}  // namespace ostrel::platform
