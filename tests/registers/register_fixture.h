/*
 * Builds the surroundings of a register test: a temporary folder whose subfolder C serves as drive
 * C, a link that converts words by table, in-memory pages, and recorders for log rows and
 * messages. The constructor ties the default register words to their decoded records, gives the
 * lists their entries and attaches both pages to ctx, so a derived test can run commands at once.
 * Members depend on declaration order: root comes before drives, and ctx is last because it is
 * built from members above it.
 */
#pragma once
// The console context the register logic runs in, with in-memory pages, a
// table link, a recording message service and a private drive C.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_context.h"
#include "control_ids.h"
#include "drive_paths.h"
#include "memory_controls.h"
#include "recording_message_service.h"
#include "table_link.h"

namespace ostrel::test {

// Keeps the rows in the order they were logged, so a test can compare the full list.
class RecordingLog final : public EventLog {
public:
    void addLog(const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// A fresh folder under the system temp folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-registers-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and creates a folder
        // with a unique name. On failure it returns null and path_ is left empty.
        const char* made = mkdtemp(pattern.data());
        path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor; an
        // empty path means that no folder was made.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder, perhaps while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Creates the parent folders and replaces an existing file. Binary mode keeps line ends and
// control bytes as given. The temporary stream is closed at the end of the statement, so the
// content can be read right after.
inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records the RegisterSet defaults decode to in the table link. Every value is
// inside the limits, so showing them changes nothing.
inline constexpr GateModeFields kDefaultGateMode{0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 3};
inline constexpr GateTimingValueFields kDefaultGateTimingValue{160, 30};
// Values go by position in the struct: EXPPER 2500, SH1 0, CPVtoCPV 1.
inline constexpr GateTimingFields kDefaultGateTiming{2500, 0, 1};
inline constexpr ReadyTimingFields kDefaultReadyTiming{4000, 200};
inline constexpr ELTimingFields kDefaultELTiming{0, 10, 1000};
inline constexpr ChargeTimingFields kDefaultChargeTiming{4, 7, 60};
inline constexpr IRCustomFields kDefaultIRCustom{0, 1000};
inline constexpr ReadyCommandFields kDefaultReadyCommand{1, 0, 0, 0, 0, 0};

class RegisterFixture : public ::testing::Test {
protected:
    RegisterFixture() : drives(root.path() / "C") {
        std::filesystem::create_directories(root.path() / "C");
        state.registerSet = kRegisterSetDefaults;
        const RegisterSet& rs = kRegisterSetDefaults;
        // The first number selects the table that the matching changeTo function uses, from 0 for
        // GateMode to 7 for ReadyCommand. With these entries, encoding an unchanged default record
        // gives back its default word.
        link.define(0, rs.GateMode, TableLink::fieldsOf(kDefaultGateMode));
        link.define(1, rs.GateTimingValue, TableLink::fieldsOf(kDefaultGateTimingValue));
        link.define(2, rs.GateTiming, TableLink::fieldsOf(kDefaultGateTiming));
        link.define(3, rs.ReadyTiming, TableLink::fieldsOf(kDefaultReadyTiming));
        link.define(4, rs.ELTiming, TableLink::fieldsOf(kDefaultELTiming));
        link.define(5, rs.ChargeTiming, TableLink::fieldsOf(kDefaultChargeTiming));
        link.define(6, rs.IRCustom, TableLink::fieldsOf(kDefaultIRCustom));
        link.define(7, rs.ReadyCommand, TableLink::fieldsOf(kDefaultReadyCommand));

        for (int id :
             {id(SettingId::LineOutputMode), id(SettingId::ShiftDirection), id(SettingId::SimulationMode),
              id(SettingId::RoicControlBuf), id(SettingId::Speed), id(SettingId::EosOrder), id(SettingId::EosDnTiming),
              id(SettingId::Intb), id(SettingId::Fctrl), id(SettingId::ElControl), id(SettingId::DetectorReady)}) {
            setting.addList(id, 2);
        }
        // Needs three entries, because page initialisation selects index 2, manual mode.
        setting.addList(id(SettingId::OperationMode), 3);
        setting.addList(id(SettingId::Ag), 8);
        for (int id : {id(AcquisitionId::LedRsv1), id(AcquisitionId::LedRsv0), id(AcquisitionId::CaptureMemoryTest),
                       id(AcquisitionId::Act), id(AcquisitionId::Hsm), id(AcquisitionId::ReadyToStart)}) {
            acquisition.addList(id, 2);
        }
        // Commands reach the pages through ctx, so both are attached before a test body runs.
        ctx.attachControls(ControlsOf::Setting, setting);
        ctx.attachControls(ControlsOf::Acquisition, acquisition);
    }

    // Drive-form path on this test's drives.
    std::filesystem::path host(const std::string& logical) const { return drives.toHost(logical); }

    // Built before drives and destroyed after it, so the folder exists for as long as drives,
    // which is constructed from its path.
    TempFolder root;
    ConsoleState state;
    TableLink link;
    RecordingMessageService messages;
    platform::DrivePaths drives;
    RecordingLog log;
    MemoryControls setting;
    MemoryControls acquisition;
    ConsoleContext ctx{state, link, messages, drives, log, "test-link-secret"};
};

}  // namespace ostrel::test
