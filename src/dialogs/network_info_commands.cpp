/*
 * Fills the network form on opening and checks it on OK, with values_ as the working copy in both
 * directions. open() takes the address and port from its caller and the other three texts from
 * propose(), then writes all five to the controls. ok() reads them back and returns them only when
 * the required ones are present.
 */
#include "network_info_commands.h"

#include "control_ids.h"

namespace ostrel::dialogs {

NetworkInfoCommands::NetworkInfoCommands(platform::MessageService& messages, const platform::NetworkAdapters& adapters,
                                         ControlAccess& dialog)
    : messages_(messages), adapters_(adapters), dialog_(dialog) {}

void NetworkInfoCommands::open(const std::string& address, const std::string& port) {
    values_.address = address;
    values_.port = port;
    propose();
    dialog_.setText(id(NetworkId::IpAddress), values_.address);
    dialog_.setText(id(NetworkId::SubnetMask), values_.subnetMask);
    dialog_.setText(id(NetworkId::Gateway), values_.gateway);
    dialog_.setText(id(NetworkId::DnsServer), values_.dnsServer);
    dialog_.setText(id(NetworkId::TcpPort), values_.port);
}

// The placeholders are set first, so both early returns leave them in place and nothing from an
// earlier opening survives. A failed listing is reported to the operator, while a successful but
// empty one passes silently.
void NetworkInfoCommands::propose() {
    values_.subnetMask = platform::kUnknownAddress;
    values_.gateway = platform::kUnknownAddress;
    values_.dnsServer = platform::kUnknownAddress;
    const std::optional<std::vector<platform::NetworkAdapter>> adapters = adapters_.list();
    if (!adapters) {
        messages_.messageBox({.text = kGatewayAddressError});
        return;
    }
    if (adapters->empty()) {
        return;
    }
    // The DNS server proposal is the adapter's DHCP server, as the panel's
    // set-up has always offered it.
    const platform::NetworkAdapter& first = adapters->front();
    values_.subnetMask = first.subnetMask;
    values_.gateway = first.gateway;
    values_.dnsServer = first.dhcpServer;
}

std::optional<registers::NetworkSettings> NetworkInfoCommands::ok() {
    // All five texts are read before the check, so values() reflects what was typed even when OK
    // is refused.
    values_.address = dialog_.text(id(NetworkId::IpAddress));
    values_.subnetMask = dialog_.text(id(NetworkId::SubnetMask));
    values_.gateway = dialog_.text(id(NetworkId::Gateway));
    values_.dnsServer = dialog_.text(id(NetworkId::DnsServer));
    values_.port = dialog_.text(id(NetworkId::TcpPort));
    const auto missing = [](const std::string& address) {
        return address.empty() || address == platform::kUnknownAddress;
    };
    if (missing(values_.address) || missing(values_.subnetMask)) {
        messages_.messageBox({.text = kNetworkInformationError});
        return std::nullopt;
    }
    return values_;
}

}  // namespace ostrel::dialogs
