/*
 * Pure text work: the disk is never touched and no separator is added, so imageFolder has to bring
 * its own trailing slash.
 */
#include "saved_image_path.h"

namespace ostrel::correction {

std::string savedImagePath(const FrameSettings& settings) {
    return settings.imageFolder + settings.fileName;
}

std::string extraFormatPath(std::string_view rawPath, std::string_view extension) {
    constexpr std::string_view kRaw = ".raw";
    const std::size_t nameStart = rawPath.find_last_of("\\/") + 1;  // npos + 1 == 0
    // Taken without the folder so that only the name's length counts below: "scans/.raw" gives
    // ".raw", 4 > 4 fails, and the copy becomes "scans/.raw.tif".
    const std::string_view name = rawPath.substr(nameStart);
    bool endsInRaw = name.size() > kRaw.size();
    for (std::size_t i = 0; endsInRaw && i < kRaw.size(); ++i) {
        const char c = name[name.size() - kRaw.size() + i];
        endsInRaw = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kRaw[i];
    }
    const std::string_view base = endsInRaw ? rawPath.substr(0, rawPath.size() - kRaw.size()) : rawPath;
    return std::string(base) + std::string(extension);
}

}  // namespace ostrel::correction
