#pragma once
// Which panel addresses a connection may be opened to.
namespace ostrel::detector_link {

// True for a dotted IPv4 unicast address. Blank or unparsable text, the unspecified address (Linux would
// connect 0.0.0.0 to this machine), broadcast and multicast addresses are no panel.
bool isConnectableAddress(const char* address);

}  // namespace ostrel::detector_link
