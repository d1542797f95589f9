#pragma once
// Commands of the Setting page: panel file, connection, reset, network
// settings and detector initialisation. The page's widget only forwards its
// buttons here, so all of this runs without a window in tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console_context.h"
#include "context_codec.h"

namespace ostrel::registers {

inline constexpr const char* kPanelUser = "ostrel";
inline constexpr const char* kDefaultPanelAddress = "192.168.3.121";
inline constexpr const char* kDefaultPanelPort = "7000";
inline constexpr std::int32_t kDefaultDetectorReadyTime = 1500;

// Logical (drive-form) path of Ostrel.ini: the calibration source folder when
// calibrationsource.txt could be read (its first line), otherwise the folder
// of the executable. An empty folder gives "\Ostrel.ini".
std::string panelFileLogicalPath(const std::optional<std::string>& calibrationSourceLine,
                                 const std::filesystem::path& executable);

struct PanelFileValues {
    std::string address;
    std::string port;
    std::int32_t detectorReadyTime = 0;
};

// Missing file or keys give the shipped defaults.
PanelFileValues readPanelFile(const std::filesystem::path& hostPath);

// What the network information dialog returns on OK.
struct NetworkSettings {
    std::string address;
    std::string subnetMask;
    std::string gateway;
    std::string dnsServer;
    std::string port;
};

// Runs the network dialog preset with the page's address and port; nullopt
// for any result other than OK.
using NetworkDialogRunner =
    std::function<std::optional<NetworkSettings>(const std::string& address, const std::string& port)>;

class SettingCommands {
public:
    explicit SettingCommands(ConsoleContext& ctx);

    // Without a runner, Set Network stops as if the dialog was cancelled.
    void setNetworkDialog(NetworkDialogRunner runner) { networkDialog_ = std::move(runner); }

    // The page's initialisation: panel file, then the factory words' Setting
    // words, with Operation Mode forced to "Manual Mode".
    void initialisePage();
    // The host path of the panel file initialisePage() reads.
    std::filesystem::path panelFilePath() const;

    void connect();
    void disconnect();
    void reset();
    void setNetwork();
    void Initial();

private:
    ControlAccess& page() { return ctx_.settingControls(); }

    ConsoleContext& ctx_;
    NetworkDialogRunner networkDialog_;
};

}  // namespace ostrel::registers
