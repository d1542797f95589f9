#pragma once
// The console's reaction to every event the panel sends: connection results,
// disconnection, register reports and image events. Runs on the UI thread.
#include <string>

#include "console_context.h"
#include "detector_event.h"
#include "image_reception.h"

namespace ostrel {

// How reported register words reach the page fields.
class RegisterReportTargets {
public:
    virtual ~RegisterReportTargets() = default;
    // The nine words shown in report order, each through its register's decoder.
    virtual void showRegisterReport(const StatusRecord& words) = 0;
    virtual void showGateMode(GateModeFields fields) = 0;
};

// How connection results and disconnection reach the console's controls.
class ConnectionTargets {
public:
    virtual ~ConnectionTargets() = default;
    // The register buttons of the console become usable.
    virtual void showConnected() = 0;
    // The connection controls come back; the connected-only controls go.
    virtual void showConnectFailed() = 0;
    // The connection controls come back and the progress bar empties.
    virtual void showDisconnected() = 0;
};

class DetectorEventHandler {
public:
    // The row logged after "Connect Fail" when the login failed on the link password.
    static constexpr const char* kPasswordRefusedText = "Panel refused the link password";

    DetectorEventHandler(ConsoleContext& context, ConnectionTargets& connection, RegisterReportTargets& registers,
                         ImageReception& reception);

    int handle(int unitId, int kind, const EventRecord& record);

    // The text of the register dump box.
    static std::string statusDumpText(const StatusRecord& words);

private:
    void connectResult(int unitId, std::int32_t status);
    void disconnected(int unitId);
    void statusReport(const StatusRecord& words);

    ConsoleContext& context_;
    ConnectionTargets& connection_;
    RegisterReportTargets& registers_;
    ImageReception& reception_;
};

}  // namespace ostrel
