#pragma once
// Register profiles: INI files holding one set of register words, moved
// between disk and the operator's fields by Load Value and Save Value.
#include <filesystem>
#include <string>

#include "console_context.h"
#include "message_service.h"
#include "register_set.h"

namespace ostrel::registers {

inline constexpr const char* kProfileSection = "Ostrel_Config";
// The profile Load Value reads (also at start-up).
inline constexpr const char* kStartupProfile = "C:\\DR_DATA\\Calibration_data\\ostrel.ini";

// Missing file, section, key or digits read as 0; values keep their 32-bit
// pattern. The GateTiming word is stored under the key "GeteTiming".
RegisterWords readProfile(const std::filesystem::path& file);
// Writes the eight keys in their fixed order, words as signed decimal. False
// as soon as one key cannot be written.
bool writeProfile(const std::filesystem::path& file, const RegisterWords& words);

// "<folder>/YYYYMMDD_HHMMSS.ini".
std::string proposedProfileName(const std::filesystem::path& folder, const platform::LocalDateTime& now);

class RegisterProfiles {
public:
    explicit RegisterProfiles(ConsoleContext& ctx);

    void LoadValue();
    void SaveValue();

private:
    ConsoleContext& ctx_;
};

}  // namespace ostrel::registers
