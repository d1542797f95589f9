#pragma once
// Turns the console's drive-form paths (C:\DR_DATA\x) into host paths.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// Maps logical paths onto host folders. Drive C is the configured folder; any
// other letter X is the sibling folder named "X" beside it.
//
//   X:\a\b     -> <root of X>/a/b     (letter in either case; "X:a" is read as "X:\a")
//   \a\b       -> <root of C>/a/b
//   a\b        -> <root of C>/a/b
//   /host\a    -> /host/a             (host paths pass through)
//
// Both '\' and '/' separate components; empty and "." components are dropped
// and ".." never climbs above the drive root (or above "/" for host paths).
// A component that does not exist as written but exists in another letter
// case takes the existing spelling, as the console's files were named on a
// platform that ignores case; new names keep the spelling given.
class DrivePaths {
public:
    explicit DrivePaths(std::filesystem::path driveCRoot);

    std::filesystem::path toHost(std::string_view logical) const;

    // The drive form of a host path inside a drive's folder: <root of C>/Patients/a gives "C:\Patients\a", the
    // root itself "C:\", <root of D>/x gives "D:\x" (an existing drive folder beside drive C's with a one-letter
    // name). nullopt for a path outside every drive, which is used as it is. Links are followed when the plain
    // path is not inside a drive, so a folder picker's resolved path still finds its drive.
    std::optional<std::string> toLogical(const std::filesystem::path& host) const;
    // toLogical for texts shown to the operator: a path outside every drive, or a text already in the drive form,
    // is given back as it is.
    std::string driveForm(const std::filesystem::path& host) const;

    // Host folder of a drive letter (either case). Letters outside A..Z give drive C.
    std::filesystem::path driveRoot(char letter) const;

private:
    std::filesystem::path cRoot_;
};

}  // namespace ostrel::platform
