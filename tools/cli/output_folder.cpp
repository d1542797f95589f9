/*
 * Path checks that report trouble as a return value instead of throwing.
 */
#include "output_folder.h"

#include <unistd.h>

#include <system_error>

namespace ostrel::cli {

std::optional<std::string> outputFolderProblem(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (!std::filesystem::exists(status)) {
        return std::string("no such folder");
    }
    if (!std::filesystem::is_directory(status)) {
        return std::string("not a folder");
    }
    // Adding a file to a folder takes both write and search permission on it, so write permission
    // alone is not enough.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::string("folder not writable");
    }
    return std::nullopt;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // A path that does not exist gives an error and so counts as different.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace ostrel::cli
