#pragma once
// Register profiles: INI files holding one set of register words, moved
// between disk and the operator's fields by Load Value and Save Value.
#include <filesystem>
#include <string>
#include <vector>

#include "console_context.h"
#include "data_paths.h"
#include "message_service.h"
#include "register_words.h"

namespace ostrel::registers {

inline constexpr const char* kProfileSection = "Ostrel_Config";
// The profile Load Value reads (also at start-up).
using platform::kStartupProfile;

// The words of a profile and the keys it gave no value for.
struct ProfileWords {
    RegisterWords words;
    std::vector<std::string> keysWithoutValue;  // in file key order
};

// Reads the eight keys; values keep their 32-bit pattern. A key that is
// missing (so also every key of a missing file or section), empty or without
// a leading number keeps its word from `factory`. The GateTiming word is
// stored under the key "GeteTiming".
ProfileWords readProfile(const std::filesystem::path& file, const RegisterWords& factory);
// The same with 0 for every word the profile does not give.
RegisterWords readProfile(const std::filesystem::path& file);
// Writes the eight keys in their fixed order, words as signed decimal. False
// as soon as one key cannot be written.
bool writeProfile(const std::filesystem::path& file, const RegisterWords& words);

// The factory words a profile falls back to: the console's factory words, ReadyCommand and Option with no bit set.
RegisterWords factoryWords(const RegisterWords& registerSet);

// The Load Value row for keys a profile gave no value for: names them and the file.
std::string keysWithoutValueText(const std::vector<std::string>& keys, const std::string& profile);

// "<folder>/YYYYMMDD_HHMMSS.ini".
std::string proposedProfileName(const std::filesystem::path& folder, const platform::LocalDateTime& now);

class RegisterProfiles {
public:
    explicit RegisterProfiles(ConsoleContext& ctx);

    void loadValue();
    void saveValue();

private:
    ConsoleContext& ctx_;
};

}  // namespace ostrel::registers
