/*
 * Dispatches each detector event by kind and updates the log, the console's controls and the
 * shared state. An event whose variant does not hold the type its kind calls for, such as one that
 * came with a null record, is ignored and answered with 0. Only image events can return something
 * else, namely what the image reception answers. The acquisition buffer is cleared on both
 * connection and disconnection, so no old frame remains in it.
 */
#include "detector_event_handler.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {

DetectorEventHandler::DetectorEventHandler(ConsoleContext& context, ConnectionTargets& connection,
                                           RegisterReportTargets& registers, ImageReception& reception)
    : context_(context), connection_(connection), registers_(registers), reception_(reception) {}

int DetectorEventHandler::handle(int unitId, int kind, const EventRecord& record) {
    switch (kind) {
        case OSTREL_EVENT_CONNECT_RESULT:
            if (const auto* status = std::get_if<std::int32_t>(&record)) {
                connectResult(unitId, *status);
            }
            return 0;
        case OSTREL_EVENT_DISCONNECTED:
            disconnected(unitId);
            return 0;
        case OSTREL_EVENT_STATUS_REPORT:
            if (const auto* words = std::get_if<StatusRecord>(&record)) {
                statusReport(*words);
            }
            return 0;
        case OSTREL_EVENT_GATEMODE_REPORT:
            if (const auto* fields = std::get_if<GateModeFields>(&record)) {
                registers_.showGateMode(*fields);
            }
            return 0;
        case OSTREL_EVENT_IMAGE:
            if (const auto* image = std::get_if<ImageEventRecord>(&record)) {
                return reception_.handle(*image);
            }
            return 0;
        default:
            return 0;
    }
}

// Negative statuses are failures; zero and above count as connected.
void DetectorEventHandler::connectResult(int unitId, std::int32_t status) {
    if (status < 0) {
        context_.log.addLog("Connect Fail");
        // Either side's proof failed: the operator's next step is the link password, not the network.
        if (status == OSTREL_CONNECT_LOGIN_REFUSED || status == OSTREL_CONNECT_PANEL_UNPROVEN) {
            context_.log.addLog(kPasswordRefusedText);
        }
        connection_.showConnectFailed();
        return;
    }
    context_.log.addLog("Connect Success");
    connection_.showConnected();
    auto& buffer = context_.state.acquisitionBuffer;
    // The buffer is cleared before the link is given it, so the clearing cannot erase data the
    // link writes there.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    // The link receives the raw address and size, so reallocating the vector later would make that
    // address stale until it is set again.
    context_.link.setImageBuffer(unitId, buffer.data(), buffer.size());
}

void DetectorEventHandler::disconnected(int unitId) {
    // The longest text needs 33 bytes: 21 for the wording, up to 11 for the number and its sign,
    // and the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "Disconnect Unit ID : %d", unitId);
    context_.log.addLog(text);
    auto& buffer = context_.state.acquisitionBuffer;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    connection_.showDisconnected();
    // Overwrites the ID of the unit that went, so later code does not find it in the state.
    context_.state.unitId = -1;
    // No frame owed by the link that went is coming.
    context_.state.exposure.clear();
}

// Prints seven words in unpadded hexadecimal: a GateTiming of 26 appears as "GateTime : 0x1A".
// snprintf cuts the text at the buffer's end, so added rows must still fit the 512 bytes.
std::string DetectorEventHandler::statusDumpText(const StatusRecord& w) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Recv Status\n======================================================\n"
                  "GATEMODE : 0x%X\nGateTimeVal : 0x%X\nGateTime : 0x%X\nReadyTime : 0x%X\n"
                  "ELTime : 0x%X\nChargeTime : 0x%X\nReadyCommand : 0x%X\n",
                  w.GateMode, w.GateTimingValue, w.GateTiming, w.ReadyTiming, w.ELTiming, w.ChargeTiming,
                  w.ReadyCommand);
    return text;
}

// The fields and the log row come first, so they are up to date while the box is open. The link's
// thread waits for this event, so it resumes only after the box is closed.
void DetectorEventHandler::statusReport(const StatusRecord& words) {
    registers_.showRegisterReport(words);
    context_.log.addLog("Read Status");
    context_.messages.messageBox({.text = statusDumpText(words),
                                  .caption = platform::CaptionSource::ExecutableName,
                                  .icon = platform::MessageIcon::None});
}

}  // namespace ostrel
