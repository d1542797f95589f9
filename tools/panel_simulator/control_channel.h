#pragma once
// The simulator's control channel: one text command per line, one answer per command ending in a line
// "OK" or "ERR <reason>". Pure text handling here; the server feeds it lines and sends back the answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_source.h"
#include "panel_registers.h"

namespace ostrel::sim {

inline constexpr std::size_t kMaxControlLine = 256;  // bytes, without the line end
inline constexpr double kDefaultPacingMbps = 1000.0;
inline constexpr double kMaxPacingMbps = 1'000'000.0;
inline constexpr double kMaxDoseAdu = 1'000'000.0;
inline constexpr double kMaxDoseFactor = 100.0;

enum class FaultMode {
    None,
    RefuseLogin,        // next login is refused whatever the password
    Impostor,           // next login: the panel proves with a wrong key, as a host without the password would
    DropMidFrame,       // the connection is closed after half of the next frame
    StallMidFrame,      // half of the next frame is sent, then nothing until the client gives up
    Malformed,          // half of the next frame, then a message with a broken header
    Oversized,          // half of the next frame, then a header announcing a too-long payload
    ChunkOutsideFrame,  // the next frame's last chunk runs past the frame's end
    // A hostile panel: at the next ready command, in place of the frame, <count> messages as fast as the
    // client reads them; then the panel goes on as normal.
    FloodAborts,      // FrameStart + FrameAbort pairs
    FloodReports,     // ConfigReports nobody asked for
    FloodKeepalives,  // Keepalives
    // The next frame at <bytes per second>, for at most <seconds>; then nothing until the client hangs up.
    Drip,
};

// The amounts a flood or drip fault was armed with.
inline constexpr std::uint64_t kMaxFloodCount = 10'000'000;
inline constexpr std::uint64_t kMaxDripRate = 100'000'000;  // bytes per second
inline constexpr std::uint64_t kMaxDripSeconds = 3600;
struct FaultAmounts {
    std::uint64_t count = 0;           // flood modes: messages (pairs for flood-aborts)
    std::uint64_t bytesPerSecond = 0;  // drip
    std::uint64_t seconds = 0;         // drip
    bool operator==(const FaultAmounts&) const = default;
};
// True for the modes that take amounts on the command line.
bool faultTakesAmounts(FaultMode mode);

std::string_view faultName(FaultMode mode);
std::optional<FaultMode> parseFaultMode(std::string_view name);
std::string_view sceneName(Scene scene);

struct PanelStats {
    std::uint64_t connections = 0;
    std::uint64_t logins = 0;
    std::uint64_t refusedLogins = 0;
    std::uint64_t abandonedLogins = 0;  // the client hung up after the panel's proof instead of proving itself
    std::uint64_t setconfig = 0;
    std::uint64_t requestconfig = 0;
    std::uint64_t ready = 0;
    std::uint64_t framesSent = 0;
    std::uint64_t framesFailed = 0;  // frames cut short by a fault, a vanished client or a missing file
    std::uint64_t resets = 0;
    std::uint64_t setnetwork = 0;
    std::uint64_t gatemodeReports = 0;
    std::uint64_t protocolErrors = 0;
    std::uint64_t floodMessages = 0;  // sent by the flood faults
    bool operator==(const PanelStats&) const = default;

    // "connections=1 logins=1 ..." on one line.
    std::string line() const;
};

// What the control channel can read and change; PanelServer implements it.
class SimulatorControls {
public:
    virtual ~SimulatorControls() = default;
    virtual void setScene(Scene scene) = 0;
    virtual Scene scene() const = 0;
    virtual void setDose(double adu) = 0;  // signal at the default EXPPER
    virtual double dose() const = 0;
    virtual void setPacing(double mbps) = 0;  // 0 = unlimited
    virtual double pacing() const = 0;
    virtual void setFault(FaultMode mode, bool sticky) = 0;
    virtual FaultMode fault() const = 0;
    virtual bool faultSticky() const = 0;
    // Set before setFault for the modes that take amounts.
    virtual void setFaultAmounts(FaultAmounts) {}
    virtual FaultAmounts faultAmounts() const { return {}; }
    virtual PanelWords words() const = 0;
    virtual PanelStats stats() const = 0;
};

struct ControlAnswer {
    std::string text;    // every line of the answer, each ended by '\n', the last "OK" or "ERR ..."
    bool close = false;  // the client asked to end the control connection
};

// Runs one command line (without its line end; a trailing '\r' is ignored).
ControlAnswer runControlCommand(SimulatorControls& target, std::string_view line);

// Splits a byte stream into lines of at most kMaxControlLine bytes. A longer line is reported once as
// overlong and the rest of it, up to its line end, is dropped.
class LineSplitter {
public:
    struct Line {
        std::string text;
        bool overlong = false;
    };
    std::vector<Line> feed(std::string_view bytes);

private:
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace ostrel::sim
