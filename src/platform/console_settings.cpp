/*
 * Works out the user's folders, makes sure the settings file exists with access for its owner
 * only, and loads it into a ConsoleSettings. loadConsoleSettings prepares the file before it reads
 * a key; when that fails it carries on with defaults, and the first error is the one reported. The
 * output, archive and calibration sections are read from the same file by their own modules.
 * setAdminPassword prepares the file in the same way before it replaces the stored hash.
 */
#include "console_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "admin_password.h"
#include "archive_settings.h"
#include "calibration_settings.h"
#include "output_settings.h"
#include "profile.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "Console";
constexpr const char* kDriveRootKey = "DriveRoot";
constexpr const char* kLinkPasswordKey = "LinkPassword";
constexpr const char* kAdminPasswordHashKey = "AdminPasswordHash";
// The administrator password the console ships with; only its hash is ever
// written. Operators change it with ostrel-master-passwd.
constexpr std::string_view kShippedAdminPassword = "kobuez";
constexpr std::size_t kMaxValueChars = 4096;

// HOME counts only as an absolute path; otherwise the user database is asked, and "/" is the last
// resort.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so `found` must be tested as well.
    // pw_dir points into `buffer`; the returned path holds its own copy.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid and ignored), otherwise the fallback under the home folder.
fs::path xdgFolder(const char* variable, const fs::path& fallbackUnderHome) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    return homeFolder() / fallbackUnderHome;
}

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Creates the missing folders above `file`, each readable by the user only.
// Folders that already exist are left as they are.
bool createPrivateFolders(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) {
        return true;
    }
    // mkdir makes one level only, so the parents come first. The recursion ends at the first
    // folder that exists, or at an empty path when the file name has no folder part.
    if (!createPrivateFolders(folder.parent_path(), error)) {
        return false;
    }
    // EEXIST means the folder appeared after the check above, for instance through a second
    // console starting, and is no failure.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Cannot create the settings folder " + folder.string() + ": " + describe(errno);
        return false;
    }
    return true;
}

// No AdminPasswordHash is written here; the first load finds it absent and adminPasswordHashOf
// adds it.
std::string defaultContent() {
    return std::string("[") + kSection + "]\n" + kDriveRootKey + "=" + defaultDriveRoot().string() + "\n" +
           kLinkPasswordKey + "=" + kDefaultLinkPassword + "\n" + defaultOutputSection() + defaultArchiveSection() +
           defaultCalibrationSection();
}

// Makes sure the file exists and is readable by its owner only.
bool preparePrivateFile(const fs::path& file, std::string& error) {
    if (!createPrivateFolders(file.parent_path(), error)) {
        return false;
    }
    // O_EXCL joins the test for the file and its creation in one step, so an existing file is
    // never overwritten with defaults. The mode is given at creation, so there is no moment when
    // others could read the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string content = defaultContent();
        const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        const bool closed = ::close(fd) == 0;
        // A short write counts as failure too. The partial file is removed, since the next start
        // would otherwise take it for the operator's settings and not write the defaults again.
        if (!written || !closed) {
            ::unlink(file.c_str());
            error = "Cannot write the settings file " + file.string();
            return false;
        }
        return true;
    }
    if (errno != EEXIST) {
        error = "Cannot create the settings file " + file.string() + ": " + describe(errno);
        return false;
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "The settings file " + file.string() + " is not a readable file";
        return false;
    }
    // Drops the group and other bits and keeps the owner's: 0644 becomes 0600, and 0400 stays as
    // it is without a chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(file.c_str(), info.st_mode & 0700) != 0) {
        error = "Cannot restrict the permissions of the settings file " + file.string() + ": " + describe(errno);
        return false;
    }
    // The step above adds no permission, so a file whose owner lacks the read bit is caught here.
    if (::access(file.c_str(), R_OK) != 0) {
        error = "Cannot read the settings file " + file.string() + ": " + describe(errno);
        return false;
    }
    return true;
}

// The stored hash; a file without one gets the hash of the shipped password.
// Should that write fail the hash still serves this run.
std::string adminPasswordHashOf(const fs::path& file) {
    std::string stored = profileString(file, kSection, kAdminPasswordHashKey, "", kMaxValueChars);
    if (!stored.empty()) {
        return stored;
    }
    std::optional<std::string> seeded = hashAdminPassword(kShippedAdminPassword);
    // With an empty hash every login fails, because verifyAdminPassword requires the prefix.
    if (!seeded) {
        return {};
    }
    writeProfileString(file, kSection, kAdminPasswordHashKey, *seeded);
    return *seeded;
}

}  // namespace

// Like the three paths below, worked out from the environment on each call; no folder is created
// here.
std::filesystem::path defaultConsoleSettingsPath() {
    return xdgFolder("XDG_CONFIG_HOME", ".config") / "ostrel-master" / "console.ini";
}

std::filesystem::path defaultDriveRoot() {
    return xdgFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "ostrel-master" / "drives" / "C";
}

std::filesystem::path defaultOutboundQueuePath() {
    return xdgFolder("XDG_DATA_HOME", fs::path(".local") / "share") / "ostrel-master" / "outbound.sqlite";
}

std::filesystem::path defaultConsoleLogPath() {
    return xdgFolder("XDG_STATE_HOME", fs::path(".local") / "state") / "ostrel-master" / "console.log";
}

ConsoleSettings loadConsoleSettings(const std::filesystem::path& file) {
    ConsoleSettings settings;
    const bool fileReady = preparePrivateFile(file, settings.error);

    fs::path root = defaultDriveRoot();
    settings.linkPassword = kDefaultLinkPassword;
    if (fileReady) {
        const std::string configured = profileString(file, kSection, kDriveRootKey, "", kMaxValueChars);
        if (!configured.empty()) {
            root = fs::path(configured);
        }
        if (root.is_relative()) {
            // The base is the settings file's folder and not the working directory: DriveRoot=../c
            // in /data/cfg/console.ini becomes /data/c once normalized below.
            root = file.parent_path() / root;
        }
        settings.linkPassword = profileString(file, kSection, kLinkPasswordKey, kDefaultLinkPassword, kMaxValueChars);
        settings.adminPasswordHash = adminPasswordHashOf(file);
        settings.output = readOutputSettings(file);
        settings.archive = readArchiveSettings(file);
        settings.calibration = readCalibrationSettings(file);
    } else if (std::optional<std::string> shipped = hashAdminPassword(kShippedAdminPassword)) {
        settings.adminPasswordHash = *shipped;
    }
    settings.driveRoot = root.lexically_normal();

    std::error_code ec;
    fs::create_directories(settings.driveRoot, ec);
    std::error_code statusError;
    // The folder itself is tested, because create_directories also returns false when it already
    // exists. `ec` only supplies the reason, and an earlier error about the settings file is not
    // replaced.
    if (!fs::is_directory(settings.driveRoot, statusError) && settings.error.empty()) {
        settings.error = "Cannot create the drive folder " + settings.driveRoot.string() + ": " +
                         (ec ? ec.message() : std::string("not a folder"));
    }
    return settings;
}

std::string adminPasswordProblem(std::string_view password) {
    // UTF-8 continuation bytes do not start a character.
    const auto characters = static_cast<std::size_t>(std::count_if(
        password.begin(), password.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (characters < kMinAdminPasswordChars) {
        return "The administrator password must have at least " + std::to_string(kMinAdminPasswordChars) +
               " characters.";
    }
    return {};
}

std::string setAdminPassword(const std::filesystem::path& file, std::string_view password) {
    if (std::string problem = adminPasswordProblem(password); !problem.empty()) {
        return problem;
    }
    std::string error;
    if (!preparePrivateFile(file, error)) {
        return error;
    }
    // The hash is complete before the file entry is touched, so running out of memory leaves the
    // old password in force.
    const std::optional<std::string> hash = hashAdminPassword(password);
    if (!hash) {
        return "Cannot hash the administrator password (out of memory?).";
    }
    if (!writeProfileString(file, kSection, kAdminPasswordHashKey, *hash)) {
        return "Cannot write the settings file " + file.string();
    }
    return {};
}

}  // namespace ostrel::platform
