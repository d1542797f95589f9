#pragma once
// The console's own settings: an INI file in the user's config folder,
// readable by the user only because it holds the link password.
//
//   [Console]
//   DriveRoot=<host folder of drive C>
//   LinkPassword=<password the console passes to the detector link>
//   AdminPasswordHash=<$argon2id$... hash of the administrator password>
//   [Output]
//   (the extra image formats, see output_settings.h)
//   [Archive]
//   (worklist and archives, see archive_settings.h)
//   [Calibration]
//   (averaged references and gain between levels, see calibration_settings.h)
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive_settings.h"
#include "calibration_settings.h"
#include "output_settings.h"

namespace ostrel::platform {

inline constexpr const char* kDefaultLinkPassword = "9974";

struct ConsoleSettings {
    std::filesystem::path driveRoot;
    std::string linkPassword;
    // Empty when the hash could not be made; then no administrator login succeeds.
    std::string adminPasswordHash;
    // Raw only when the file cannot be read.
    OutputSettings output;
    // Worklist and archives; defaults (none) when the file cannot be read.
    ArchiveSettings archive;
    // The defaults when the file cannot be read.
    CalibrationSettings calibration;
    // Empty when the settings were loaded and the drive root exists; otherwise
    // a sentence for the operator. The fields hold usable values either way.
    std::string error;

    bool ok() const { return error.empty(); }
};

// $XDG_CONFIG_HOME/ostrel-master/console.ini (~/.config when unset).
std::filesystem::path defaultConsoleSettingsPath();

// $XDG_DATA_HOME/ostrel-master/drives/C (~/.local/share when unset).
std::filesystem::path defaultDriveRoot();

// The images waiting for the archives: $XDG_DATA_HOME/ostrel-master/outbound.sqlite (~/.local/share when unset).
std::filesystem::path defaultOutboundQueuePath();

// The file every event log row is also written to: $XDG_STATE_HOME/ostrel-master/console.log
// (~/.local/state when unset).
std::filesystem::path defaultConsoleLogPath();

// Reads `file`, creating it with the defaults (mode 0600, new folders 0700)
// when missing, and tightening an existing file to 0600. A relative DriveRoot
// is taken relative to the file's folder. The drive root folder is created
// when missing. A file without an administrator password gets the hash of the
// shipped one. Never logs or reports a password.
ConsoleSettings loadConsoleSettings(const std::filesystem::path& file);

inline constexpr std::size_t kMinAdminPasswordChars = 8;

// Empty when `password` may be the administrator password (at least kMinAdminPasswordChars characters, counted
// as UTF-8 characters), otherwise the sentence that says why not.
std::string adminPasswordProblem(std::string_view password);

// Stores the hash of `password` as the administrator password, creating the
// file as loadConsoleSettings does. A password with an adminPasswordProblem is
// refused. Empty on success, otherwise a sentence for the operator (never
// containing the password); the stored password is then unchanged.
std::string setAdminPassword(const std::filesystem::path& file, std::string_view password);

}  // namespace ostrel::platform
