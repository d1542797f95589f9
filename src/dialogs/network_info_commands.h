#pragma once
// What the network information dialog decides, without widgets: the
// proposals from the host's first network adapter on opening, and the check
// of OK. It does not talk to the panel; its caller sends what it returns.
#include <optional>
#include <string>

#include "control_access.h"
#include "message_service.h"
#include "network_adapters.h"
#include "setting_commands.h"

namespace ostrel::dialogs {

inline constexpr const char* kGatewayAddressError = "Get Gateway Address Error";
inline constexpr const char* kNetworkInformationError = "Network Information Error";

class NetworkInfoCommands {
public:
    NetworkInfoCommands(platform::MessageService& messages, const platform::NetworkAdapters& adapters,
                        ControlAccess& dialog);

    // The caller's address and port, the first adapter's proposals (or
    // "0.0.0.0"), all shown in the controls.
    void open(const std::string& address, const std::string& port);
    // The five texts when they may be sent; nullopt, after telling the
    // operator, while the address or the subnet mask is missing.
    std::optional<registers::NetworkSettings> ok();

    const registers::NetworkSettings& values() const { return values_; }

private:
    void propose();

    platform::MessageService& messages_;
    const platform::NetworkAdapters& adapters_;
    ControlAccess& dialog_;
    registers::NetworkSettings values_;
};

}  // namespace ostrel::dialogs
