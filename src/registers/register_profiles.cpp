/*
 * Moves one set of register words between an INI file and the console model. Loading starts from
 * the factory words, replaces those the file gives a number for and shows the result, while the
 * keys without a number are named in the log. Saving asks for a file name, collects the words from
 * the model and writes them as signed decimal. Neither direction sends anything to the panel. Both
 * use the same key names, so a change to a name in one place has to be made in the other too.
 */
#include "register_profiles.h"

#include <cstdint>
#include <cstdio>

#include "context_codec.h"
#include "drive_paths.h"
#include "profile.h"

namespace ostrel::registers {

namespace {

// A profile's keys in file order, each with the word it holds.
struct ProfileKey {
    const char* name;
    // A pointer to member, so one loop can fill a different word for each key.
    std::uint32_t RegisterWords::*word;
};
constexpr ProfileKey kProfileKeys[] = {
    {"GateMode", &RegisterWords::GateMode},     {"GateTimingValue", &RegisterWords::GateTimingValue},
    {"GeteTiming", &RegisterWords::GateTiming}, {"ReadyTiming", &RegisterWords::ReadyTiming},
    {"ELTiming", &RegisterWords::ELTiming},     {"ChargeTiming", &RegisterWords::ChargeTiming},
    {"IRCustom", &RegisterWords::IRCustom},     {"Option", &RegisterWords::Option},
};

// An optional sign, then at least one digit: the value profileInt reads is the operator's.
bool startsWithNumber(std::string_view text) {
    // At most one sign is skipped, so "-5" and "12ab" count as numbers, while "-", "--5" and an
    // empty text do not.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// Signed decimal of the 32-bit pattern: 0x800A03E8 is stored as -2146827288.
std::string signedText(std::uint32_t word) {
    // The cast keeps all 32 bits: 0x000003E8 becomes "1000" and 0xFFFFFFFF becomes "-1". Reading
    // casts the number back to the same word.
    return std::to_string(static_cast<std::int32_t>(word));
}

}  // namespace

ProfileWords readProfile(const std::filesystem::path& file, const RegisterWords& factory) {
    // Every word starts at its factory value, so skipping a key below is enough to keep that
    // value.
    ProfileWords read{factory, {}};
    for (const ProfileKey& key : kProfileKeys) {
        // profileString trims the value and gives the default for a missing file, section or key.
        if (!startsWithNumber(platform::profileString(file, kProfileSection, key.name, ""))) {
            read.keysWithoutValue.emplace_back(key.name);
            continue;
        }
        // The check above has found a number, so the default of 0 does not stand in for a missing
        // key. The cast restores the bit pattern: -1 becomes 0xFFFFFFFF.
        read.words.*key.word = static_cast<std::uint32_t>(platform::profileInt(file, kProfileSection, key.name, 0));
    }
    return read;
}

RegisterWords readProfile(const std::filesystem::path& file) {
    // The list of keys without a value is dropped here, so a caller cannot tell a stored 0 from a
    // missing key.
    return readProfile(file, RegisterWords{}).words;
}

RegisterWords factoryWords(const RegisterWords& rs) {
    return {.GateMode = rs.GateMode,
            .GateTimingValue = rs.GateTimingValue,
            .GateTiming = rs.GateTiming,
            .ReadyTiming = rs.ReadyTiming,
            .ELTiming = rs.ELTiming,
            .ChargeTiming = rs.ChargeTiming,
            .IRCustom = rs.IRCustom,
            .Option = 0};
}

std::string keysWithoutValueText(const std::vector<std::string>& keys, const std::string& profile) {
    std::string names;
    for (const std::string& key : keys) {
        // The separator goes in front of every name but the first: GateMode and Option give
        // "GateMode, Option". An empty list would leave a gap in the sentence, so loadValue calls
        // this only when there are names.
        names += (names.empty() ? "" : ", ") + key;
    }
    return "Load Value: no value for " + names + " in " + profile + "; factory values kept.";
}

bool writeProfile(const std::filesystem::path& file, const RegisterWords& w) {
    // The texts are made before the first write, in the same key order as the table used for
    // reading.
    const std::pair<const char*, std::string> entries[] = {
        {"GateMode", signedText(w.GateMode)},     {"GateTimingValue", signedText(w.GateTimingValue)},
        {"GeteTiming", signedText(w.GateTiming)}, {"ReadyTiming", signedText(w.ReadyTiming)},
        {"ELTiming", signedText(w.ELTiming)},     {"ChargeTiming", signedText(w.ChargeTiming)},
        {"IRCustom", signedText(w.IRCustom)},     {"Option", signedText(w.Option)},
    };
    for (const auto& [key, value] : entries) {
        if (!platform::writeProfileString(file, kProfileSection, key, value)) {
            return false;
        }
    }
    return true;
}

std::string proposedProfileName(const std::filesystem::path& folder, const platform::LocalDateTime& t) {
    char name[64];
    // Zero padding gives each part a fixed width, so month 3 becomes "03" and names with
    // four-digit years sort by time.
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.ini", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return (folder / name).string();
}

RegisterProfiles::RegisterProfiles(ConsoleContext& ctx) : ctx_(ctx) {}

void RegisterProfiles::loadValue() {
    // The fallback has Option at 0, so a profile without that key clears all the option boxes.
    const ProfileWords read = readProfile(ctx_.drives.toHost(kStartupProfile), factoryWords(ctx_.state.registerSet));
    ContextCodec codec(ctx_);
    codec->showRegisterWords(kProfileOrder, read.words);
    // Zeros in every register would send nonsense to the panel; a key without a value is named instead.
    ctx_.log.addLog(read.keysWithoutValue.empty()
                        ? std::string("Load Value Completed.")
                        : keysWithoutValueText(read.keysWithoutValue, std::string(kStartupProfile)));
}

void RegisterProfiles::saveValue() {
    // The console's current folder is the root of drive C.
    const std::filesystem::path folder = ctx_.drives.toHost("C:\\");
    const std::optional<platform::LocalDateTime> now = ctx_.messages.localTime();
    // Without a clock there is no time stamp to propose; the folder alone is offered.
    const std::string proposed = now ? proposedProfileName(folder, *now) : (folder / "").string();

    platform::SaveFileRequest request;
    request.proposedPath = proposed;
    request.defaultSuffix = "ini";
    request.filterLabel = "Save Files(*.ini)";
    request.filterPattern = "*.ini";
    request.confirmOverwrite = true;
    const std::optional<std::string> chosen = ctx_.messages.saveFile(request);
    // Cancelling leaves before the words are collected, so the limits have not touched the model
    // yet.
    if (!chosen) {
        return;
    }

    ContextCodec codec(ctx_);
    // The 0 clears option bit 6 in the model and in the file: boxes at 0x47 are saved as 7.
    const RegisterWords words = codec->CollectRegisterWords(0);
    // Log and message box show the path in its drive form, while the file itself is opened through
    // the host path.
    const std::string shown = ctx_.drives.driveForm(*chosen);
    if (!writeProfile(ctx_.drives.toHost(*chosen), words)) {
        const std::string failure = "Save Value failed: " + shown;
        ctx_.log.addLog(failure);
        ctx_.messages.messageBox({failure, platform::CaptionSource::ApplicationTitle, platform::MessageIcon::Default});
        return;
    }
    ctx_.log.addLog("Register profile written: " + shown);
    ctx_.log.addLog("Save Value Completed");
}

}  // namespace ostrel::registers
