#include "setting_commands.h"

#include "drive_paths.h"
#include "field_limits.h"
#include "file_io.h"
#include "profile.h"
#include "register_controls.h"

namespace ostrel::registers {

namespace ids = setting;

namespace {
constexpr const char* kPanelSection = "Ostrel_Config";
constexpr const char* kCalibrationSourceFile = "C:\\DR_DATA\\calibrationsource.txt";
}  // namespace

std::string panelFileLogicalPath(const std::optional<std::string>& calibrationSourceLine,
                                 const std::filesystem::path& executable) {
    const std::string folder = calibrationSourceLine ? *calibrationSourceLine : executable.parent_path().string();
    return folder + "\\Ostrel.ini";
}

PanelFileValues readPanelFile(const std::filesystem::path& hostPath) {
    PanelFileValues v;
    v.address = platform::profileString(hostPath, kPanelSection, "DR_PANEL_IP", kDefaultPanelAddress, 255);
    v.port = platform::profileString(hostPath, kPanelSection, "DR_PANEL_PORT", kDefaultPanelPort, 255);
    v.detectorReadyTime =
        platform::profileInt(hostPath, kPanelSection, "DETECTOR_READYTIME", kDefaultDetectorReadyTime);
    return v;
}

SettingCommands::SettingCommands(ConsoleContext& ctx) : ctx_(ctx) {}

std::filesystem::path SettingCommands::panelFilePath() const {
    const auto sourceLine = platform::readFirstLine(ctx_.drives.toHost(kCalibrationSourceFile));
    return ctx_.drives.toHost(panelFileLogicalPath(sourceLine, platform::executablePath()));
}

void SettingCommands::initialise() {
    ControlAccess& c = page();
    // The page's three bound values start at 0.
    c.setText(ids::HiddenValue, "0");
    c.setText(ids::DetectorReadyTime, "0");
    c.setText(ids::EXPPER, "0");

    const PanelFileValues panel = readPanelFile(panelFilePath());
    c.setText(ids::PanelAddress, panel.address);
    c.setText(ids::PanelPort, panel.port);
    c.setText(ids::DetectorReadyTime, formatInt(panel.detectorReadyTime));

    ContextCodec codec(ctx_);
    const RegisterSet& rs = ctx_.state.registerSet;
    GateModeFields gateMode{};
    ctx_.link.changeToGateMode(gateMode, rs.GateMode);
    gateMode.OperationMode = 2;  // the page always starts in "Manual Mode"
    codec->ShowGateMode(gateMode);

    codec->ShowRegisterWord(Register::IRCustom, rs.IRCustom);
    codec->ShowRegisterWord(Register::GateTimingValue, rs.GateTimingValue);
    codec->ShowRegisterWord(Register::GateTiming, rs.GateTiming);
    codec->ShowRegisterWord(Register::ReadyTiming, rs.ReadyTiming);
    codec->ShowRegisterWord(Register::ELTiming, rs.ELTiming);
    codec->ShowRegisterWord(Register::ChargeTiming, rs.ChargeTiming);
}

void SettingCommands::Connect() {
    ControlAccess& c = page();
    const std::string address = c.text(ids::PanelAddress);
    const std::string port = c.text(ids::PanelPort);
    c.setEnabled(ids::PanelAddress, false);
    c.setEnabled(ids::PanelPort, false);

    ctx_.state.unitId = ctx_.link.connect(address, parseLeadingInt(port), kPanelUser, ctx_.linkPassword, 0);
    if (ctx_.state.unitId < 0) {
        ctx_.log.addLog("Connect Fail");
        for (int id : {ids::PanelAddress, ids::PanelPort, ids::Connect, ids::Disconnect, ids::Reset}) {
            c.setEnabled(id, true);
        }
        return;
    }
    c.setEnabled(ids::Initial, true);
    c.setEnabled(ids::Connect, false);
    c.setEnabled(ids::Disconnect, true);
    c.setEnabled(ids::Reset, true);
    ctx_.log.addLog("Connect Unit ID : " + formatInt(ctx_.state.unitId));
}

void SettingCommands::Disconnect() {
    ControlAccess& c = page();
    c.setEnabled(ids::Disconnect, false);
    c.setEnabled(ids::Reset, false);
    c.setEnabled(ids::Initial, false);
    if (ctx_.state.unitId < 0)
        return;
    // UnitId stays until the link reports the disconnection.
    ctx_.link.disconnect(ctx_.state.unitId);
    c.setEnabled(ids::Connect, true);
    c.setSelectedIndex(ids::OperationMode, 0);
}

void SettingCommands::Reset() {
    if (ctx_.state.unitId < 0)
        return;
    ctx_.link.resetVision(ctx_.state.unitId);
    ctx_.log.addLog("Unit Reset");
}

void SettingCommands::SetNetwork() {
    if (!networkDialog_)
        return;
    ControlAccess& c = page();
    const std::optional<NetworkSettings> s = networkDialog_(c.text(ids::PanelAddress), c.text(ids::PanelPort));
    if (!s)
        return;
    ctx_.link.setNetwork(ctx_.state.unitId, s->address, s->subnetMask, s->gateway, s->dnsServer,
                         parseLeadingInt(s->port));
    ctx_.log.addLog("Set Network Information");
}

void SettingCommands::Initial() {
    if (ctx_.state.unitId < 0)
        return;
    page().setEnabled(ids::Initial, false);
    ContextCodec codec(ctx_);
    const RegisterWords words = codec->CollectRegisterWords(1);
    codec->SendRegisterWords(ctx_.state.unitId, words);
    ctx_.state.captureMode = 4;
    codec->SendReadyCommand(ctx_.state.unitId, codec->ReadReadyCommand());
    ctx_.log.addLog("Detector Init Start");
    ctx_.messages.sleepMs(500);
    ctx_.log.addLog("Initialize Memory Scanning...");
}

}  // namespace ostrel::registers
