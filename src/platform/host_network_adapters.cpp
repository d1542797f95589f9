/*
 * Lists the host's network interfaces, loopback left out, with a subnet mask, default gateway and
 * DHCP server for each as dotted text. The entries from getifaddrs are merged into one record per
 * interface and sorted; the gateway is then looked up in the routing table and the server in DHCP
 * lease files. The parsers work on text already read, and the pieces they split it into are views
 * that must not outlive that text. A detail that cannot be found becomes kUnknownAddress, so only
 * a failing getifaddrs leaves the caller without a list.
 */
#include "host_network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace ostrel::platform {

namespace {

namespace fs = std::filesystem;

// Lease files and the routing table are small; anything larger is not ours.
constexpr std::size_t kMaxSourceBytes = 1024 * 1024;
// A lease folder with more files than this is only read this far.
constexpr std::size_t kMaxLeaseFiles = 256;
// These match RTF_UP and RTF_GATEWAY in the kernel's route flags; a route in use through a gateway
// has both, 0x3.
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::error_code ec;
    // Turns away folders, and also pipes, whose opening could block. A link to a regular file
    // passes.
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Sized by the limit and not by the file, because files under /proc report a size of zero. A
    // shorter file ends the read with the stream in a failed state, so gcount tells what arrived;
    // a longer one is cut at the limit.
    std::string text(kMaxSourceBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". A '\r' stays on its line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Trailing blanks bring start to the end of the line; without this test they would add an
        // empty field.
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// The whole text must be hexadecimal digits that fit 32 bits: "0003" gives 3, while an empty text,
// "0x3" or nine significant digits give nullopt.
std::optional<std::uint32_t> hexWord(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string dottedFromKernelWord(std::uint32_t word) {
    // The kernel prints the network-order address as a word in host order,
    // so the word's bytes in memory are the address bytes.
    in_addr address{};
    address.s_addr = word;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? std::string(text) : kUnknownAddress;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// dhclient.eth0.leases, dhclient-<uuid>-eth0.lease, internal-<uuid>-eth0.lease
bool fileNamedFor(std::string_view fileName, std::string_view interfaceName) {
    const std::string name(interfaceName);
    // The separator before the name is part of the match, so a file ending in "-veth0.lease" is
    // not taken for eth0's.
    return endsWith(fileName, "." + name + ".leases") || endsWith(fileName, "-" + name + ".lease");
}

bool isLeaseFile(std::string_view fileName) {
    return endsWith(fileName, ".lease") || endsWith(fileName, ".leases");
}

// Walks the lease blocks in order and keeps the server of the last closed one that belongs to the
// interface. A block cut off before its "}" counts for nothing, and unnamedLeasesAreOurs decides
// for blocks that name no interface.
std::optional<std::string> dhclientServer(std::string_view leases, std::string_view interfaceName,
                                          bool unnamedLeasesAreOurs) {
    std::optional<std::string> found;
    bool inLease = false;
    std::optional<std::string> leaseInterface;
    std::optional<std::string> leaseServer;
    for (std::string_view raw : lines(leases)) {
        const std::string_view line = trim(raw);
        if (!inLease) {
            if (line.substr(0, 5) == "lease" && endsWith(line, "{")) {
                inLease = true;
                leaseInterface.reset();
                leaseServer.reset();
            }
            continue;
        }
        if (line == "}") {
            inLease = false;
            // An interface named inside the block outweighs what the caller concluded from the
            // file name.
            const bool ours = leaseInterface ? *leaseInterface == interfaceName : unnamedLeasesAreOurs;
            if (ours && leaseServer) {
                found = leaseServer;  // later leases are newer
            }
            continue;
        }
        std::vector<std::string_view> words = fields(line);
        if (words.empty()) {
            continue;
        }
        std::string_view last = words.back();
        if (!last.empty() && last.back() == ';') {
            last.remove_suffix(1);
        }
        if (words.size() == 2 && words[0] == "interface" && last.size() >= 2 && last.front() == '"' &&
            last.back() == '"') {
            leaseInterface = std::string(last.substr(1, last.size() - 2));
        } else if (words.size() == 3 && words[0] == "option" && words[1] == "dhcp-server-identifier") {
            // An address that does not parse leaves leaseServer empty, so the block gives no
            // answer.
            leaseServer = dottedIpv4(last);
        }
    }
    return found;
}

}  // namespace

// getifaddrs returns an entry for each address, so one interface can appear several times; entries
// are merged by name. A null list gives an empty result.
std::vector<HostInterface> hostInterfacesFrom(const ifaddrs* list) {
    std::vector<HostInterface> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        // A labelled address ("eth0:1") belongs to its interface.
        const std::string_view label = entry->ifa_name;
        const std::string name(label.substr(0, label.find(':')));
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](const HostInterface& known) { return known.name == name; });
        if (it == interfaces.end()) {
            interfaces.push_back({name, ::if_nametoindex(name.c_str()), std::nullopt});
            // push_back may have moved the elements, so the iterator is taken afresh.
            it = interfaces.end() - 1;
        }
        // An interface without an address can have a null ifa_addr. Once a mask is set, later IPv4
        // entries of the same interface leave it alone.
        if (!it->firstIpv4Mask && entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            entry->ifa_netmask != nullptr) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            it->firstIpv4Mask = dottedFromKernelWord(mask->sin_addr.s_addr);
        }
    }
    // Interface order; one whose index cannot be had goes last.
    const auto order = [](const HostInterface& i) { return i.index == 0 ? ~0u : i.index; };
    // if_nametoindex gives 0 on failure, which sorts as the largest value; the stable sort keeps
    // such interfaces in the order they were found.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [&](const HostInterface& a, const HostInterface& b) { return order(a) < order(b); });
    return interfaces;
}

std::optional<std::string> dottedIpv4(std::string_view text) {
    const std::string copy(trim(text));
    in_addr address{};
    if (copy.empty() || ::inet_pton(AF_INET, copy.c_str(), &address) != 1) {
        return std::nullopt;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, dotted, sizeof dotted) == nullptr) {
        return std::nullopt;
    }
    return std::string(dotted);
}

std::string defaultGatewayIn(std::string_view routeTable, std::string_view interfaceName) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    for (std::string_view line : lines(routeTable)) {
        const std::vector<std::string_view> f = fields(line);
        // The mask is the eighth field, so shorter lines cannot be used. The heading line drops
        // out here as well, its first field being "Iface".
        if (f.size() < 8 || f[0] != interfaceName) {
            continue;
        }
        const auto destination = hexWord(f[1]);
        const auto gateway = hexWord(f[2]);
        const auto flags = hexWord(f[3]);
        const auto mask = hexWord(f[7]);
        if (!destination || !gateway || !flags || !mask) {
            continue;
        }
        const bool defaultRoute = *destination == 0 && *mask == 0;
        if (defaultRoute && (*flags & (kRouteUp | kRouteGateway)) == (kRouteUp | kRouteGateway) && *gateway != 0) {
            return dottedFromKernelWord(*gateway);
        }
    }
    return kUnknownAddress;
}

std::optional<std::string> dhcpServerInDhclientLeases(std::string_view leases, std::string_view interfaceName) {
    // There is no file name to go by here, so a block has to name its interface to count.
    return dhclientServer(leases, interfaceName, false);
}

std::optional<std::string> dhcpServerInKeyValueLease(std::string_view lease) {
    for (std::string_view raw : lines(lease)) {
        const std::string_view line = trim(raw);
        constexpr std::string_view kKey = "SERVER_ADDRESS=";
        if (line.substr(0, kKey.size()) == kKey) {
            // The first line with the key decides, even when its value is no address and the
            // result is nullopt.
            return dottedIpv4(line.substr(kKey.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::vector<NetworkAdapter>> HostNetworkAdapters::list() const {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    // Names and masks are copied into strings, so the result stays valid once the list is freed.
    const std::vector<HostInterface> interfaces = hostInterfacesFrom(raw);
    ::freeifaddrs(raw);
    return adaptersFor(interfaces);
}

std::vector<NetworkAdapter> HostNetworkAdapters::adaptersFor(const std::vector<HostInterface>& interfaces) const {
    // Read once, so the gateways of all adapters come from the same state of the table. An
    // unreadable table becomes empty text, which yields kUnknownAddress for each.
    const std::string routes = readSmallFile(sources_.routeTable).value_or(std::string());
    std::vector<NetworkAdapter> adapters;
    for (const HostInterface& interface : interfaces) {
        NetworkAdapter adapter;
        adapter.name = interface.name;
        adapter.subnetMask = interface.firstIpv4Mask.value_or(kUnknownAddress);
        adapter.gateway = defaultGatewayIn(routes, interface.name);
        adapter.dhcpServer = dhcpServerOf(interface);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::string HostNetworkAdapters::dhcpServerOf(const HostInterface& interface) const {
    // This lease file is named after the interface index, "2" for index 2, so an unknown index of
    // 0 has none to look for. A server found here wins over the lease folders, however new their
    // files are.
    if (interface.index != 0) {
        if (auto lease = readSmallFile(sources_.networkdLeases / std::to_string(interface.index))) {
            if (auto server = dhcpServerInKeyValueLease(*lease)) {
                return *server;
            }
        }
    }
    // Of the lease files that name a server for this interface, the newest wins.
    std::optional<std::string> best;
    fs::file_time_type bestTime = fs::file_time_type::min();
    for (const fs::path& folder : sources_.leaseFolders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        std::size_t seen = 0;
        // The limit applies to each folder separately and counts every entry, lease file or not. A
        // folder that cannot be opened is passed over.
        for (; !ec && it != fs::directory_iterator() && seen < kMaxLeaseFiles; it.increment(ec), ++seen) {
            const std::string fileName = it->path().filename().string();
            if (!isLeaseFile(fileName)) {
                continue;
            }
            const std::optional<std::string> text = readSmallFile(it->path());
            if (!text) {
                continue;
            }
            const bool named = fileNamedFor(fileName, interface.name);
            std::optional<std::string> server = dhclientServer(*text, interface.name, named);
            // The key-value form is read without an interface check, so it is accepted only when
            // the file name ties it to this interface.
            if (!server && named) {
                server = dhcpServerInKeyValueLease(*text);
            }
            if (!server) {
                continue;
            }
            std::error_code timeError;
            const fs::file_time_type time = fs::last_write_time(it->path(), timeError);
            // The first server found is taken even if its file's time cannot be read; bestTime
            // then stays at the minimum, so a later file with a readable time replaces it. On
            // equal times the earlier find stays.
            if (!best || (!timeError && time > bestTime)) {
                best = server;
                bestTime = timeError ? bestTime : time;
            }
        }
    }
    return best.value_or(kUnknownAddress);
}

}  // namespace ostrel::platform
