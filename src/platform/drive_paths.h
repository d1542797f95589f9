#pragma once
// Turns the console's drive-form paths (C:\DR_DATA\x) into host paths.
#include <filesystem>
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

    // The drive form an operator knows for a host path: <root of C>/a/b gives
    // "C:\a\b", a sibling drive folder its letter, the root itself "C:\".
    // A path outside every drive is returned as it is, and so is a text that
    // is already in the drive form (it does not start with '/').
    std::string driveForm(const std::filesystem::path& host) const;

    // Host folder of a drive letter (either case). Letters outside A..Z give drive C.
    std::filesystem::path driveRoot(char letter) const;

private:
    std::filesystem::path cRoot_;
};

}  // namespace ostrel::platform
