/*
 * Carries out the Setting page's commands on its controls, the codec and the link. Page start-up
 * fills the controls from the panel file and the factory words without contacting the panel.
 * Connecting stores the unit id that later commands use, and a negative id means no panel.
 * Detector initialisation builds on that connection: it sends the register words, arms the
 * exposure and then sends the ready command.
 */
#include "setting_commands.h"

#include "arming_refusal.h"
#include "control_ids.h"
#include "data_paths.h"
#include "drive_paths.h"
#include "field_limits.h"
#include "file_io.h"
#include "profile.h"

namespace ostrel::registers {

namespace {
constexpr const char* kPanelSection = "Ostrel_Config";
}  // namespace

std::string panelFileLogicalPath(const std::optional<std::string>& calibrationSourceLine,
                                 const std::filesystem::path& executable) {
    // Only the presence of the line counts, not its content: "D:\Cal" gives "D:\Cal\Ostrel.ini",
    // and an empty line does not fall back to the executable's folder.
    const std::string folder = calibrationSourceLine ? *calibrationSourceLine : executable.parent_path().string();
    return folder + "\\Ostrel.ini";
}

PanelFileValues readPanelFile(const std::filesystem::path& hostPath) {
    PanelFileValues v;
    v.address = platform::profileString(hostPath, kPanelSection, "DR_PANEL_IP", kDefaultPanelAddress, 255);
    // The port stays text because it goes straight into an edit; connect() turns it into a number.
    v.port = platform::profileString(hostPath, kPanelSection, "DR_PANEL_PORT", kDefaultPanelPort, 255);
    v.detectorReadyTime =
        platform::profileInt(hostPath, kPanelSection, "DETECTOR_READYTIME", kDefaultDetectorReadyTime);
    return v;
}

SettingCommands::SettingCommands(ConsoleContext& ctx) : ctx_(ctx) {}

std::filesystem::path SettingCommands::panelFilePath() const {
    // The source file is read again on each call, so a changed first line takes effect the next
    // time the path is needed.
    const auto sourceLine = platform::readFirstLine(ctx_.drives.toHost(platform::kCalibrationSourceFile));
    return ctx_.drives.toHost(panelFileLogicalPath(sourceLine, platform::executablePath()));
}

void SettingCommands::initialisePage() {
    ControlAccess& c = page();
    // The page's three bound values start at 0.
    c.setText(id(SettingId::HiddenValue), "0");
    // Only a start value; the panel file's time replaces it below.
    c.setText(id(SettingId::DetectorReadyTime), "0");
    c.setText(id(SettingId::Expper), "0");

    const PanelFileValues panel = readPanelFile(panelFilePath());
    c.setText(id(SettingId::PanelAddress), panel.address);
    c.setText(id(SettingId::Port), panel.port);
    c.setText(id(SettingId::DetectorReadyTime), formatInt(panel.detectorReadyTime));

    ContextCodec codec(ctx_);
    const RegisterWords& rs = ctx_.state.registerSet;
    GateModeFields gateMode{};
    ctx_.link.changeToGateMode(gateMode, rs.GateMode);
    // This has to come after the decoding, which fills the whole record from the factory word and
    // would overwrite the mode.
    gateMode.OperationMode = 2;  // the page always starts in "Manual Mode"
    codec->ShowGateMode(gateMode);

    codec->showRegisterWords(kSettingPageOrder, rs);
}

void SettingCommands::connect() {
    ControlAccess& c = page();
    const std::string address = c.text(id(SettingId::PanelAddress));
    const std::string port = c.text(id(SettingId::Port));
    // Address and port are locked before the attempt. They stay locked once connected and are
    // released again if it fails.
    c.setEnabled(id(SettingId::PanelAddress), false);
    c.setEnabled(id(SettingId::Port), false);

    ctx_.state.unitId = ctx_.link.connect(address, parseLeadingInt(port), kPanelUser, ctx_.linkPassword, 0);
    if (ctx_.state.unitId < 0) {
        ctx_.log.addLog("Connect Fail");
        // Inside the braces id is still the function; in the loop body the name means the control
        // number.
        for (int id : {id(SettingId::PanelAddress), id(SettingId::Port), id(SettingId::Connect),
                       id(SettingId::Disconnect), id(SettingId::Reset)}) {
            c.setEnabled(id, true);
        }
        return;
    }
    c.setEnabled(id(SettingId::Initial), true);
    c.setEnabled(id(SettingId::Connect), false);
    c.setEnabled(id(SettingId::Disconnect), true);
    c.setEnabled(id(SettingId::Reset), true);
    ctx_.log.addLog("Connect Unit ID : " + formatInt(ctx_.state.unitId));
}

void SettingCommands::disconnect() {
    ControlAccess& c = page();
    c.setEnabled(id(SettingId::Disconnect), false);
    c.setEnabled(id(SettingId::Reset), false);
    c.setEnabled(id(SettingId::Initial), false);
    // Without a unit there is nothing to disconnect, and the three buttons above are already
    // disabled.
    if (ctx_.state.unitId < 0) {
        return;
    }
    // UnitId stays until the link reports the disconnection.
    ctx_.link.disconnect(ctx_.state.unitId);
    c.setEnabled(id(SettingId::Connect), true);
    c.setSelectedIndex(id(SettingId::OperationMode), 0);
}

void SettingCommands::reset() {
    if (ctx_.state.unitId < 0) {
        return;
    }
    ctx_.link.resetVision(ctx_.state.unitId);
    ctx_.log.addLog("Unit Reset");
    ctx_.state.exposure.clear();  // no frame is owed after a reset; the lock lifts
}

void SettingCommands::setNetwork() {
    if (!networkDialog_) {
        return;
    }
    ControlAccess& c = page();
    const std::optional<NetworkSettings> s =
        networkDialog_(c.text(id(SettingId::PanelAddress)), c.text(id(SettingId::Port)));
    // A cancelled dialog sends nothing and leaves no log row.
    if (!s) {
        return;
    }
    ctx_.link.setNetwork(ctx_.state.unitId, s->address, s->subnetMask, s->gateway, s->dnsServer,
                         parseLeadingInt(s->port));
    ctx_.log.addLog("Set Network Information");
}

void SettingCommands::Initial() {
    if (ctx_.state.exposure.armed()) {
        return;  // one exposure per press
    }
    if (refusedWithoutPanel(ctx_, "Initial")) {
        return;
    }
    // Disabled only after both refusals, so a refused press leaves the button usable.
    page().setEnabled(id(SettingId::Initial), false);
    ContextCodec codec(ctx_);
    // The 1 sets option bit 6 for this run; Write Register and Save Value pass 0.
    const RegisterWords words = codec->CollectRegisterWords(1);
    codec->SendRegisterWords(ctx_.state.unitId, words);
    ctx_.state.captureMode = CaptureMode::Initialisation;
    // Armed before the ready command goes out, so the console already expects the exposure when
    // the panel starts to act on it. This also makes a second press return at the top.
    ctx_.state.exposure.arm(CaptureMode::Initialisation);
    codec->SendReadyCommand(ctx_.state.unitId, codec->ReadReadyCommand());
    ctx_.log.addLog("Detector Init Start");
    // Half a second passes between the two log rows, after the command has been sent.
    ctx_.messages.sleepMs(500);
    ctx_.log.addLog("Initialize Memory Scanning...");
}

}  // namespace ostrel::registers
