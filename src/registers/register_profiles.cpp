#include "register_profiles.h"

#include <cstdint>
#include <cstdio>

#include "context_codec.h"
#include "drive_paths.h"
#include "file_io.h"
#include "profile.h"

namespace ostrel::registers {

namespace {

std::uint32_t readWord(const std::filesystem::path& file, const char* key) {
    return static_cast<std::uint32_t>(platform::profileInt(file, kProfileSection, key, 0));
}

// Signed decimal of the 32-bit pattern: 0x800A03E8 is stored as -2146827288.
std::string signedText(std::uint32_t word) {
    return std::to_string(static_cast<std::int32_t>(word));
}

}  // namespace

RegisterWords readProfile(const std::filesystem::path& file) {
    RegisterWords w;
    w.GateMode = readWord(file, "GateMode");
    w.GateTimingValue = readWord(file, "GateTimingValue");
    w.GateTiming = readWord(file, "GeteTiming");
    w.ReadyTiming = readWord(file, "ReadyTiming");
    w.ELTiming = readWord(file, "ELTiming");
    w.ChargeTiming = readWord(file, "ChargeTiming");
    w.IRCustom = readWord(file, "IRCustom");
    w.Option = readWord(file, "Option");
    return w;
}

bool writeProfile(const std::filesystem::path& file, const RegisterWords& w) {
    const std::pair<const char*, std::string> entries[] = {
        {"GateMode", signedText(w.GateMode)},     {"GateTimingValue", signedText(w.GateTimingValue)},
        {"GeteTiming", signedText(w.GateTiming)}, {"ReadyTiming", signedText(w.ReadyTiming)},
        {"ELTiming", signedText(w.ELTiming)},     {"ChargeTiming", signedText(w.ChargeTiming)},
        {"IRCustom", signedText(w.IRCustom)},     {"Option", signedText(w.Option)},
    };
    for (const auto& [key, value] : entries) {
        if (!platform::writeProfileString(file, kProfileSection, key, value))
            return false;
    }
    return true;
}

std::string proposedProfileName(const std::filesystem::path& folder, const platform::LocalDateTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.ini", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return (folder / name).string();
}

RegisterProfiles::RegisterProfiles(ConsoleContext& ctx) : ctx_(ctx) {}

void RegisterProfiles::LoadValue() {
    const RegisterWords w = readProfile(ctx_.drives.toHost(kStartupProfile));
    ContextCodec codec(ctx_);
    codec->ShowRegisterWords(kProfileOrder, w);
    ctx_.log.addLog("Load Value Completed.");
}

void RegisterProfiles::SaveValue() {
    const std::filesystem::path folder = platform::currentDirectory();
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
    if (!chosen)
        return;

    ContextCodec codec(ctx_);
    const RegisterWords words = codec->CollectRegisterWords(0);
    if (!writeProfile(ctx_.drives.toHost(*chosen), words)) {
        ctx_.messages.messageBox({"Save Value failed: " + *chosen, platform::CaptionSource::ApplicationTitle,
                                  platform::MessageIcon::Default});
        return;
    }
    ctx_.log.addLog("Save Value Completed");
}

}  // namespace ostrel::registers
