// The host's adapters from fixture sources: the routing table, the lease
// files of the three DHCP clients, and which adapter comes first.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <deque>

#include "host_network_adapters.h"
#include "temp_folder.h"
#include "text_files.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::writeText;

// Two interfaces with default routes (the second one's listed first), and a
// host route with a gateway that is no default route.
constexpr const char* kRouteTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlp2s0\t00000000\t0109007F\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "enp3s0\t0000A8C0\t0104007F\t0003\t0\t0\t100\t0000FFFF\t0\t0\t0\n"
    "enp3s0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n"
    "enp3s0\t00000000\t0104007F\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "enp3s0\t00000000\t0204007F\t0003\t0\t0\t200\t00000000\t0\t0\t0\n";

// The table holds each address as a hex word with its bytes reversed: 0104007F reads backwards as
// 7F, 00, 04, 01, which is 127.0.4.1. For enp3s0 the first row is passed over because its
// destination is not zero, and the second because its flags lack the gateway bit 2. The third
// gives the answer, and the later row with metric 200 is not used.
TEST(RouteTable, FirstDefaultGatewayOfTheInterface) {
    EXPECT_EQ(defaultGatewayIn(kRouteTable, "enp3s0"), "127.0.4.1");
    EXPECT_EQ(defaultGatewayIn(kRouteTable, "wlp2s0"), "127.0.9.1");
    EXPECT_EQ(defaultGatewayIn(kRouteTable, "eth9"), "0.0.0.0");
    EXPECT_EQ(defaultGatewayIn("", "enp3s0"), "0.0.0.0");
    // A route that is down does not count.
    EXPECT_EQ(defaultGatewayIn("eth0\t00000000\t0104007F\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0"), "0.0.0.0");
    // A gateway that is not valid hex leaves the interface without one, even though its flags are
    // right.
    EXPECT_EQ(defaultGatewayIn("eth0\t00000000\tZZ04007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "eth0"), "0.0.0.0");
}

constexpr const char* kDhclientLeases =
    "lease {\n"
    "  interface \"enp3s0\";\n"
    "  fixed-address 127.0.4.20;\n"
    "  option subnet-mask 255.255.254.0;\n"
    "  option dhcp-server-identifier 127.0.4.2;\n"
    "  option domain-name-servers 127.0.0.53;\n"
    "}\n"
    "lease {\n"
    "  interface \"wlp2s0\";\n"
    "  option dhcp-server-identifier 127.0.9.2;\n"
    "}\n"
    "lease {\n"
    "  interface \"enp3s0\";\n"
    "  option dhcp-server-identifier 127.0.4.3;\n"
    "}\n"
    "lease {\n"
    "  interface \"enp3s0\";\n"
    "  option domain-name-servers 127.0.0.54;\n"
    "}\n";

TEST(LeaseFiles, DhclientLastLeaseOfTheInterfaceNamesTheServer) {
    // The last block that names a server counts, not simply the last block, so the final one
    // without a server does not hide 127.0.4.3.
    EXPECT_EQ(dhcpServerInDhclientLeases(kDhclientLeases, "enp3s0"), "127.0.4.3");
    EXPECT_EQ(dhcpServerInDhclientLeases(kDhclientLeases, "wlp2s0"), "127.0.9.2");
    EXPECT_EQ(dhcpServerInDhclientLeases(kDhclientLeases, "eth9"), std::nullopt);
    // Anything but an address is no server.
    EXPECT_EQ(
        dhcpServerInDhclientLeases("lease {\n interface \"e\";\n option dhcp-server-identifier 127.0.0.1;x;\n}\n", "e"),
        std::nullopt);
}

TEST(LeaseFiles, KeyValueLeaseNamesTheServer) {
    // The key has to match as a whole: ADDRESS comes first and is also the tail of SERVER_ADDRESS,
    // but it holds the host's own address.
    EXPECT_EQ(dhcpServerInKeyValueLease("# comment\nADDRESS=127.0.4.20\nSERVER_ADDRESS=127.0.4.2\nDNS=127.0.0.53\n"),
              "127.0.4.2");
    EXPECT_EQ(dhcpServerInKeyValueLease("ADDRESS=127.0.4.20\nDNS=127.0.0.53\n"), std::nullopt);
    // A value that is no valid address counts as no server, the same as a missing key.
    EXPECT_EQ(dhcpServerInKeyValueLease("SERVER_ADDRESS=999.1.1.1\n"), std::nullopt);
}

TEST(LeaseFiles, DottedAddressesOnly) {
    // Blanks around the address are dropped; anything else beside it, such as a prefix length or a
    // semicolon, rejects the whole text.
    EXPECT_EQ(dottedIpv4(" 127.0.0.1 "), "127.0.0.1");
    for (const char* text : {"", "127.0.0", "127.0.0.256", "127.0.0.1/8", "::1", "127.0.0.1; x", "localhost"}) {
        EXPECT_EQ(dottedIpv4(text), std::nullopt) << text;
    }
}

// Gives each test its own set of sources below a temp folder. The routing table is filled and the
// lease folders exist but are empty, so a test adds just the lease files it is about.
class HostAdaptersTest : public ::testing::Test {
protected:
    HostAdaptersTest() {
        sources_.routeTable = temp_.path() / "route";
        sources_.networkdLeases = temp_.path() / "networkd";
        sources_.leaseFolders = {temp_.path() / "dhcp", temp_.path() / "nm"};
        fs::create_directories(sources_.networkdLeases);
        for (const fs::path& folder : sources_.leaseFolders) {
            fs::create_directories(folder);
        }
        writeText(sources_.routeTable, kRouteTable);
    }
    // Moves a file's modification time into the past. The choice between lease files goes by that
    // time, and files written within one test would otherwise be nearly the same age.
    static void age(const fs::path& file, std::chrono::hours by) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - by);
    }

    TempFolder temp_;
    HostNetworkSources sources_;
};

TEST_F(HostAdaptersTest, EachAdapterGetsItsMaskGatewayAndDhcpServer) {
    // The file's name is the interface index, which ties it to enp3s0 with index 2 in the list
    // below.
    writeText(sources_.networkdLeases / "2", "SERVER_ADDRESS=127.0.4.2\n");
    writeText(sources_.leaseFolders[0] / "dhclient.leases", kDhclientLeases);
    const HostNetworkAdapters adapters(sources_);
    const std::vector<NetworkAdapter> list = adapters.adaptersFor({
        {"enp3s0", 2, "255.255.254.0"},
        {"wlp2s0", 3, "255.255.255.0"},
        {"tun0", 4, std::nullopt},
    });
    ASSERT_EQ(list.size(), 3u);
    // systemd-networkd's lease for index 2 answers before any other file.
    EXPECT_EQ(list[0], (NetworkAdapter{"enp3s0", "255.255.254.0", "127.0.4.1", "127.0.4.2"}));
    // Index 3 has no networkd file, so the server comes from the dhclient leases.
    EXPECT_EQ(list[1], (NetworkAdapter{"wlp2s0", "255.255.255.0", "127.0.9.1", "127.0.9.2"}));
    // With no mask, route or lease, each of the three fields falls back to 0.0.0.0.
    EXPECT_EQ(list[2], (NetworkAdapter{"tun0", "0.0.0.0", "0.0.0.0", "0.0.0.0"}));
}

TEST_F(HostAdaptersTest, NewestLeaseFileForTheInterfaceWins) {
    const fs::path old = sources_.leaseFolders[0] / "dhclient.enp3s0.leases";
    writeText(old, "lease {\n interface \"enp3s0\";\n option dhcp-server-identifier 127.0.4.7;\n}\n");
    age(old, std::chrono::hours(48));
    // NetworkManager's internal client names the interface in the file name only.
    const fs::path internal = sources_.leaseFolders[1] / "internal-0c2f-enp3s0.lease";
    writeText(internal, "ADDRESS=127.0.4.20\nSERVER_ADDRESS=127.0.4.8\n");
    age(internal, std::chrono::hours(1));
    // Another interface's lease and a file that is no lease file are ignored.
    writeText(sources_.leaseFolders[1] / "internal-0c2f-wlp2s0.lease", "SERVER_ADDRESS=127.0.9.9\n");
    writeText(sources_.leaseFolders[1] / "enp3s0.conf", "SERVER_ADDRESS=127.0.9.10\n");

    const HostNetworkAdapters adapters(sources_);
    EXPECT_EQ(adapters.adaptersFor({{"enp3s0", 2, "255.0.0.0"}})[0].dhcpServer, "127.0.4.8");
    // At 72 hours the internal lease is now older than the dhclient file at 48, so the answer
    // flips. The same object is asked again, which shows that the files are looked at on each call
    // and not just at construction.
    age(internal, std::chrono::hours(72));
    EXPECT_EQ(adapters.adaptersFor({{"enp3s0", 2, "255.0.0.0"}})[0].dhcpServer, "127.0.4.7");
}

TEST_F(HostAdaptersTest, MissingSourcesLeaveZeros) {
    HostNetworkSources nothing;
    nothing.routeTable = temp_.path() / "absent";
    nothing.networkdLeases = temp_.path() / "absent";
    nothing.leaseFolders = {temp_.path() / "absent"};
    const HostNetworkAdapters adapters(nothing);
    EXPECT_EQ(adapters.adaptersFor({{"enp3s0", 2, "255.0.0.0"}})[0],
              (NetworkAdapter{"enp3s0", "255.0.0.0", "0.0.0.0", "0.0.0.0"}));
}

// A getifaddrs list as the kernel gives it: link entries first, then addresses.
class InterfaceList {
public:
    // Only the family of the address is filled in, also for link and IPv6 entries, so code under
    // test must check the family before it reads the rest. Without a mask argument the entry still
    // carries an all-zero IPv4 mask.
    void add(const char* name, unsigned flags, int family, const char* mask = nullptr) {
        Entry& e = entries_.emplace_back();
        e.name = name;
        e.address.sin_family = static_cast<sa_family_t>(family);
        e.mask.sin_family = AF_INET;
        if (mask != nullptr) {
            ::inet_pton(AF_INET, mask, &e.mask.sin_addr);
        }
        e.flags = flags;
    }
    // Builds the linked list from the entries. The array gets its full size before any pointer
    // into it is taken, because growing it later could move the elements. The pointers borrow from
    // this object, so it has to outlive their use, and an entry added afterwards appears only
    // after another call.
    const ifaddrs* head() {
        links_.assign(entries_.size(), ifaddrs{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            ifaddrs& link = links_[i];
            link.ifa_next = i + 1 < entries_.size() ? &links_[i + 1] : nullptr;
            link.ifa_name = entries_[i].name.data();
            link.ifa_flags = entries_[i].flags;
            link.ifa_addr = reinterpret_cast<sockaddr*>(&entries_[i].address);
            link.ifa_netmask = reinterpret_cast<sockaddr*>(&entries_[i].mask);
        }
        return links_.data();
    }

private:
    struct Entry {
        std::string name;
        unsigned flags = 0;
        sockaddr_in address{};
        sockaddr_in mask{};
    };
    std::deque<Entry> entries_;
    std::vector<ifaddrs> links_;
};

TEST(HostAdapters, InterfacesLeaveLoopbackOutAndTakeTheirFirstIpv4Mask) {
    // Names no host has, so none has an index and the list's order stands.
    InterfaceList list;
    list.add("lo", IFF_UP | IFF_LOOPBACK, AF_PACKET);
    list.add("zzeth1", IFF_UP, AF_PACKET);
    list.add("zzeth0", IFF_UP, AF_PACKET);
    list.add("lo", IFF_UP | IFF_LOOPBACK, AF_INET, "255.0.0.0");
    list.add("zzeth1:1", IFF_UP, AF_INET, "255.255.255.0");
    list.add("zzeth1", IFF_UP, AF_INET, "255.255.0.0");
    list.add("zzeth0", IFF_UP, AF_INET6);
    list.add("zzeth0", IFF_UP, AF_INET, "255.255.254.0");
    const std::vector<HostInterface> interfaces = hostInterfacesFrom(list.head());
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].name, "zzeth1");
    EXPECT_EQ(interfaces[0].firstIpv4Mask, "255.255.255.0");
    EXPECT_EQ(interfaces[1].name, "zzeth0");
    EXPECT_EQ(interfaces[1].firstIpv4Mask, "255.255.254.0");

    InterfaceList bare;
    // An interface that is down and has no address is still listed, with an absent mask instead of
    // zeros.
    bare.add("zzwlan0", 0, AF_PACKET);
    const std::vector<HostInterface> down = hostInterfacesFrom(bare.head());
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].firstIpv4Mask, std::nullopt);
}

TEST(HostAdapters, TheHostListNeverHoldsLoopback) {
    // This one reads the real machine. A host with loopback alone passes with an empty list, but
    // the list itself must be obtained.
    const std::optional<std::vector<NetworkAdapter>> list = HostNetworkAdapters().list();
    ASSERT_TRUE(list.has_value());
    for (const NetworkAdapter& adapter : *list) {
        EXPECT_NE(adapter.name, "lo");
    }
}

}  // namespace
}  // namespace ostrel::platform
