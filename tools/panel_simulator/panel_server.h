#pragma once
// The simulated panel: the server side of the panel link on 127.0.0.1, plus its control channel.
//
// Threads: one accept thread per listening socket and one thread per connection; nothing here runs on the
// caller's thread except the getters and setters, which only take a short lock. So a window or a test can
// drive it while frames stream.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_channel.h"
#include "frame_builder.h"
#include "frame_source.h"
#include "panel_registers.h"
#include "socket_io.h"
#include "wire_protocol.h"

namespace ostrel::sim {

// The simulator speaks the link library's protocol with its own codec and sockets.
namespace wire = detector_link::wire;
namespace net = detector_link::net;

inline constexpr std::uint16_t kDefaultPanelPort = 7000;
inline constexpr std::size_t kDefaultChunkBytes = 256 * 1024;

struct PanelServerOptions {
    std::uint16_t port = 0;  // 0: a free port, see PanelServer::port()
    bool controlChannel = true;
    std::uint16_t controlPort = 0;  // 0: a free port
    std::string password = "9974";  // the link password the login is checked against
    std::uint64_t seed = 1;
    double pacingMbps = kDefaultPacingMbps;         // 0: unlimited
    std::size_t chunkBytes = kDefaultChunkBytes;    // 1 .. 1 MiB
    std::vector<std::filesystem::path> frameFiles;  // when given, exposures are these recorded frames
    int maxClients = 8;                             // further connections are closed at once
    int maxControlClients = 4;
    // A stalled frame holds the connection until the client gives up, at most this long.
    std::chrono::milliseconds stallLimit{30'000};
    // Where the server reports what an operator should know (a refused login, a missing frame file).
    std::function<void(const std::string&)> log;
};

class PanelServer final : public SimulatorControls {
public:
    explicit PanelServer(PanelServerOptions options = {});
    ~PanelServer() override;  // stops
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Binds both ports on 127.0.0.1 and starts the threads. False, with the reason, when a port is taken.
    bool start(std::string* error = nullptr);
    // Closes every connection and joins every thread. Safe to call twice.
    void stop();
    bool running() const;

    std::uint16_t port() const;
    std::uint16_t controlPort() const;  // 0 without a control channel
    std::uint64_t seed() const;

    // SimulatorControls
    void setScene(Scene scene) override;
    Scene scene() const override;
    void setDose(double adu) override;
    double dose() const override;
    void setPacing(double mbps) override;
    double pacing() const override;
    void setFault(FaultMode mode, bool sticky) override;
    FaultMode fault() const override;
    bool faultSticky() const override;
    void setFaultAmounts(FaultAmounts amounts) override;
    FaultAmounts faultAmounts() const override;
    PanelWords words() const override;
    PanelStats stats() const override;

    // Runs one control command as the control channel would.
    ControlAnswer control(std::string_view line);
    // The request behind the last frame the panel read out (sent or not).
    std::optional<FrameRequest> lastFrameRequest() const;
    // The last network settings a client sent; recorded only, never applied.
    std::optional<wire::SetNetwork> lastNetworkSettings() const;
    // The builder the server uses, so a test can build the same frames.
    FrameBuilder& builder();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::sim
