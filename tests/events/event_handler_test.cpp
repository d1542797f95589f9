// The detector event handler behind the C entry point, with the fake link,
// the recording message service and the real page templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console_event_targets.h"
#include "control_ids.h"
#include "detector_event_handler.h"
#include "event_bridge.h"
#include "image_reception.h"
#include "qt_test_application.h"
#include "recording_display.h"
#include "register_codec.h"
#include "standard_stages.h"
#include "template_widget.h"
#include "test_console.h"

namespace ostrel::test {
namespace {

// Raises detector events on the fake link, which passes them to OnDetectorEvent, and checks what
// the handler then does to the log, the message boxes, the pages' controls and the console state.
// The fixture builds the whole chain for every test: frame stages feed the image reception, the
// reception serves the handler, and the bridge connects the handler to the entry point. A test
// first puts the state into values the event should change or must leave alone, then raises the
// event and compares. The tests run on the UI thread, where an event is handled before the raising
// call returns, so nothing here pumps the event loop.
[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A successful connect result enables all of these buttons and a failed one leaves them disabled.
constexpr ConsoleId kConsoleButtons[] = {ConsoleId::WriteRegister, ConsoleId::ReadRegister, ConsoleId::Default,
                                         ConsoleId::Admin,         ConsoleId::SaveValue,    ConsoleId::LoadValue};
// Enabled while there is no connection: a failed connect result and a disconnect both turn these
// back on, and a successful connect leaves them off.
constexpr SettingId kConnectControls[] = {SettingId::PanelAddress, SettingId::Port, SettingId::Connect};
// The opposite group after a connect result: on after success, off after failure. A disconnect
// event does not touch them.
constexpr SettingId kConnectedControls[] = {SettingId::Disconnect, SettingId::Reset, SettingId::SetNetwork};

// A non-zero fill, so that a buffer the handler has cleared to 0 can be told from one it never
// touched.
constexpr std::uint8_t kOldFrame = 0xEE;

// The GateMode fields the panel reports in these tests.
constexpr GateModeFields kReportedGateMode{.LineOutputMode = 1,
                                           .ShiftDirection = 0,
                                           .OperationMode = 2,
                                           .SimulationMode = 1,
                                           .ROICControlBuf = 0,
                                           .Speed = 1,
                                           .EOSOrder = 0,
                                           .EOSDNTiming = 1,
                                           .INTB = 1,
                                           .FCTRL = 0,
                                           .AG = 5};

class EventHandlerTest : public ::testing::Test {
protected:
    // Runs after all members below are built, so the bridge already exists when the link gets its
    // handler. The unit id 7 differs from the units the events are raised for (1, 2 and 4, for
    // example), so a handler that stored the event's unit by mistake would be noticed. The link's
    // record is cleared last, because tests compare the complete list of calls and must start from
    // an empty one.
    EventHandlerTest() {
        ctx_.attachControls(ControlsOf::Console, consoleForm_.controls());
        ctx_.attachControls(ControlsOf::Setting, settingPage_.controls());
        ctx_.attachControls(ControlsOf::Acquisition, acquisitionPage_.controls());
        console_.state.registerSet = kFactoryRegisterWords;
        console_.state.unitId = 7;
        std::fill(console_.state.acquisitionBuffer.begin(), console_.state.acquisitionBuffer.end(), kOldFrame);
        console_.messages.setApplicationTitle("Ostrel Master");
        console_.link.setHandler(&OnDetectorEvent);
        console_.link.clear();
    }

    // The console's own line-up: no calibration or correction stages yet.
    FrameStages consoleStages() {
        // Called from the initialiser of stages_, so both stages it appends have to be declared
        // above that member. Initialisation is the one mode with two stages: its own comes first
        // and the display refresh second, in the order of the append calls.
        FrameStages s;
        s.append(CaptureMode::Initialisation, initialisationStage_);
        for (CaptureMode mode :
             {CaptureMode::Acquisition, CaptureMode::Bright, CaptureMode::Dark, CaptureMode::Initialisation}) {
            s.append(mode, displayStage_);
        }
        return s;
    }

    bool enabled(ControlAccess& c, int control) { return c.isEnabled(control); }
    void setAll(ControlAccess& c, std::initializer_list<int> ids, bool on) {
        for (int i : ids) {
            c.setEnabled(i, on);
        }
    }
    // The size is compared first because all_of is true for an empty range: a buffer that had been
    // emptied would otherwise pass for any value.
    bool bufferIs(std::uint8_t value) const {
        const auto& b = console_.state.acquisitionBuffer;
        return b.size() == kFrameBufferBytes &&
               std::all_of(b.begin(), b.end(), [&](std::uint8_t v) { return v == value; });
    }

    // Everything an ignored event must leave alone.
    struct Snapshot {
        std::vector<std::string> log;
        std::size_t boxes = 0;
        std::vector<std::string> calls;
        std::int32_t unitId = 0;
        CaptureMode captureMode{};
        std::int32_t bandCountdown = 0;
        int progress = 0;
        std::map<int, bool> enabledStates;
        std::map<int, int> selections;
        // Holds whether the buffer is still all kOldFrame, not the bytes themselves. A snapshot
        // therefore detects a buffer change only if the buffer had that fill when the first
        // snapshot was taken, which the fixture's constructor arranges.
        bool bufferUnchanged = false;
        // Memberwise, so a field added to the struct takes part in the comparison without further
        // work, provided snapshot() fills it.
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() {
        // The values are matched to the fields by position, so their order has to follow the
        // struct. The two empty braces stand for the maps, which the loops below fill by control
        // id.
        Snapshot s{console_.log.lines(),
                   console_.messages.boxes().size(),
                   console_.link.callNames(),
                   console_.state.unitId,
                   console_.state.captureMode,
                   console_.state.bandCountdown,
                   acquisitionPage_.controls().value(id(AcquisitionId::Progress)),
                   {},
                   {},
                   bufferIs(kOldFrame)};
        for (ConsoleId c : kConsoleButtons) {
            s.enabledStates[id(c)] = consoleForm_.controls().isEnabled(id(c));
        }
        for (SettingId c : kConnectControls) {
            s.enabledStates[id(c)] = settingPage_.controls().isEnabled(id(c));
        }
        for (SettingId c : kConnectedControls) {
            s.enabledStates[id(c)] = settingPage_.controls().isEnabled(id(c));
        }
        for (SettingId c : {SettingId::OperationMode, SettingId::Ag, SettingId::Speed}) {
            s.selections[id(c)] = settingPage_.controls().selectedIndex(id(c));
        }
        return s;
    }

    // Declaration order matters from here on: later members are built from references to earlier
    // ones, and destruction runs in reverse, so the bridge goes first and the console last.
    TestConsole console_;
    ConsoleContext& ctx_ = console_.ctx;
    TemplateWidget consoleForm_{TemplateId::Console};
    TemplateWidget settingPage_{TemplateId::Setting};
    TemplateWidget acquisitionPage_{TemplateId::Acquisition};
    RecordingDisplay display_;
    // Written with parentheses on purpose: braces around the same two arguments would be taken as
    // a list of two elements instead of a count and a fill value.
    std::vector<std::uint16_t> raw_ = std::vector<std::uint16_t>(kFramePixels, 0);
    // The lambda makes the span anew at each call, so it follows raw_ even if the vector's storage
    // changes. It captures this, which ties the targets to the fixture's lifetime.
    ConsoleEventTargets targets_{ctx_, display_, [this] { return std::span<std::uint16_t>(raw_); }};
    DisplayRefreshStage displayStage_{targets_};
    InitialisationDoneStage initialisationStage_{ctx_};
    FrameStages stages_ = consoleStages();
    ImageReception reception_{ctx_, targets_, stages_};
    // The same targets object is passed twice because it fills two of the handler's roles; image
    // events take the separate way through the reception.
    DetectorEventHandler handler_{ctx_, targets_, targets_, reception_};
    // Last member, so it is destroyed before the handler it refers to and no event can reach a
    // handler that is already gone.
    EventBridge bridge_{handler_};
};

// The sign of the status decides: 0, 1 and INT_MAX count as success, every negative row as
// failure. Two of the named failure codes add a second log line about the password; -6 and INT_MIN
// show that a negative value without a name here gets the plain failure line.
TEST_F(EventHandlerTest, ConnectResultSuccessOrFailure) {
    struct Case {
        std::int32_t status;
        bool success;
        bool passwordRefused;  // a second row after "Connect Fail"
    };
    for (const Case& c :
         {Case{0, true, false}, Case{1, true, false}, Case{INT_MAX, true, false},
          Case{OSTREL_CONNECT_FAILED, false, false}, Case{OSTREL_CONNECT_LOGIN_REFUSED, false, true},
          Case{OSTREL_CONNECT_PROTOCOL_ERROR, false, false}, Case{OSTREL_CONNECT_CANCELLED, false, false},
          Case{OSTREL_CONNECT_PANEL_UNPROVEN, false, true}, Case{-6, false, false}, Case{INT_MIN, false, false}}) {
        SCOPED_TRACE(c.status);
        // Needed for every row, since a success clears the buffer: after the first three rows it
        // holds 0, and the fourth row, a failure, expects to find 0xEE again.
        std::fill(console_.state.acquisitionBuffer.begin(), console_.state.acquisitionBuffer.end(), kOldFrame);
        console_.state.unitId = 7;
        console_.link.clear();
        // The starting states are chosen so that both outcomes have something to change. Success
        // has to turn the console buttons on; failure has to turn the connect controls on and the
        // connected controls off. The remaining groups already stand as expected and must stay so.
        for (ConsoleId b : kConsoleButtons) {
            consoleForm_.controls().setEnabled(id(b), false);
        }
        for (SettingId s : kConnectControls) {
            settingPage_.controls().setEnabled(id(s), false);
        }
        for (SettingId s : kConnectedControls) {
            settingPage_.controls().setEnabled(id(s), true);
        }
        // The log grows over the rows, so only the lines added after this point are compared. At
        // the fourth row, for instance, three "Connect Success" lines are already there and are
        // skipped.
        const std::size_t logBefore = console_.log.lines().size();

        // The event returns 0 for a failed connect as well; the outcome shows only in the log, the
        // controls and the buffer.
        EXPECT_EQ(console_.link.raiseConnectResult(2, c.status), 0);

        const std::vector<std::string> lines = console_.log.lines();
        std::vector<std::string> expected{c.success ? "Connect Success" : "Connect Fail"};
        if (c.passwordRefused) {
            expected.push_back("Panel refused the link password");
        }
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(logBefore), lines.end()),
                  expected);
        // The event came from unit 2, yet the console keeps 7: a connect result does not set the
        // unit id.
        EXPECT_EQ(console_.state.unitId, 7);
        for (ConsoleId b : kConsoleButtons) {
            EXPECT_EQ(consoleForm_.controls().isEnabled(id(b)), c.success) << id(b);
        }
        for (SettingId s : kConnectControls) {
            EXPECT_EQ(settingPage_.controls().isEnabled(id(s)), !c.success) << id(s);
        }
        for (SettingId s : kConnectedControls) {
            EXPECT_EQ(settingPage_.controls().isEnabled(id(s)), c.success) << id(s);
        }
        if (c.success) {
            // On success the handler clears the buffer and gives it to the link, as its only call.
            // The pointer is compared with the vector's present storage, so reallocating the
            // vector after the hand-over would fail here. The size is written out as a number,
            // which pins the value of kFrameBufferBytes checked below.
            EXPECT_TRUE(bufferIs(0));
            EXPECT_EQ(console_.link.callNames(), (std::vector<std::string>{"setImageBuffer"}));
            EXPECT_EQ(console_.link.callsOf<call::SetImageBuffer>(),
                      (std::vector<call::SetImageBuffer>{
                          {.unit = 2, .buffer = console_.state.acquisitionBuffer.data(), .size = 19'000'000}}));
            EXPECT_EQ(console_.link.imageBuffer(), console_.state.acquisitionBuffer.data());
            EXPECT_EQ(console_.link.imageBufferSize(), kFrameBufferBytes);
        } else {
            // A failure must leave the previous frame's bytes in place and must not offer the link
            // a buffer.
            EXPECT_TRUE(bufferIs(kOldFrame));
            EXPECT_TRUE(console_.link.callNames().empty());
        }
    }
    EXPECT_TRUE(console_.messages.boxes().empty());
}

TEST_F(EventHandlerTest, DisconnectedMarksTheConsoleUnconnected) {
    console_.state.unitId = 3;
    // A bar at 60 makes the reset to 0 visible; the buffer already holds kOldFrame from the
    // constructor.
    acquisitionPage_.controls().setValue(id(AcquisitionId::Progress), 60);
    for (SettingId s : kConnectControls) {
        settingPage_.controls().setEnabled(id(s), false);
    }
    for (SettingId s : kConnectedControls) {
        settingPage_.controls().setEnabled(id(s), true);
    }

    EXPECT_EQ(console_.link.raiseDisconnected(3), 0);

    EXPECT_EQ(console_.log.lines(), (std::vector<std::string>{"Disconnect Unit ID : 3"}));
    EXPECT_EQ(console_.state.unitId, -1);
    EXPECT_EQ(acquisitionPage_.controls().value(id(AcquisitionId::Progress)), 0);
    EXPECT_TRUE(bufferIs(0));
    for (SettingId s : kConnectControls) {
        EXPECT_TRUE(settingPage_.controls().isEnabled(id(s))) << id(s);
    }
    // The Disconnect command owns those; the event leaves them.
    for (SettingId s : kConnectedControls) {
        EXPECT_TRUE(settingPage_.controls().isEnabled(id(s))) << id(s);
    }
    EXPECT_TRUE(console_.link.callNames().empty());

    // A second disconnect, with the console already unconnected: the log shows the unit the event
    // carries, -12, while the stored id stays at the fixed marker -1 and does not take over the
    // event's number.
    console_.link.raiseDisconnected(-12);
    EXPECT_EQ(console_.log.lines().back(), "Disconnect Unit ID : -12");
    EXPECT_EQ(console_.state.unitId, -1);
}

TEST_F(EventHandlerTest, StatusDumpTextIsExact) {
    // The values cover the number format: upper-case hex without leading zeros (0x1E, 0xABC), zero
    // as 0x0, and all 32 bits set without a sign. IRCustom and Option are non-zero although the
    // expected text has no line for them, so printing either would break the comparison.
    const StatusRecord w{.GateMode = 0x50000067,
                         .GateTimingValue = 0x1E,
                         .GateTiming = 0,
                         .ReadyTiming = 0xFFFFFFFF,
                         .ELTiming = 0x800A03E8,
                         .ChargeTiming = 0xABC,
                         .ReadyCommand = 0x80000000,
                         .IRCustom = 0x1234567,
                         .Option = 0xBEEF};
    const std::string expected = "Recv Status\n" + std::string(54, '=') +
                                 "\nGATEMODE : 0x50000067\nGateTimeVal : 0x1E\nGateTime : 0x0\n"
                                 "ReadyTime : 0xFFFFFFFF\nELTime : 0x800A03E8\nChargeTime : 0xABC\n"
                                 "ReadyCommand : 0x80000000\n";
    EXPECT_EQ(DetectorEventHandler::statusDumpText(w), expected);
}

TEST_F(EventHandlerTest, StatusReportShowsTheWordsLogsThenRaisesTheBox) {
    GateModeFields gateMode = kReportedGateMode;
    GateTimingValueFields gateTimingValue{.CPVCAP = 200, .CPVRDY = 40};
    GateTimingFields gateTiming{.EXPPER = 3000, .SH1 = 5, .CPVtoCPV = 100};
    ReadyTimingFields readyTiming{.TransmitStartVLine = 10, .ELtoRDY = 300};
    ELTimingFields elTiming{.ELControl = 1, .ELPulseWidth = 20, .ELPeriod = 500};
    ChargeTimingFields chargeTiming{.GSCANI = 8, .GLOOP = 9, .SH0 = 70};
    IRCustomFields irCustom{.DetectorReady = 1, .DetectorReadyTime = 2000};
    ReadyCommandFields readyCommand{
        .LED_RSV1 = 0, .LED_RSV0 = 1, .CaptureMemoryTest = 1, .ACT = 1, .HSM = 1, .ReadyToStart = 0};
    // The words are encoded with the library functions directly and not through console_.link,
    // whose recorded calls are later expected to be the handler's decodes alone.
    const StatusRecord w{.GateMode = OSTREL_ChangeToGateMode(&gateMode, OSTREL_ENCODE),
                         .GateTimingValue = OSTREL_ChangeToGateTimingValue(&gateTimingValue, OSTREL_ENCODE),
                         .GateTiming = OSTREL_ChangeToGateTiming(&gateTiming, OSTREL_ENCODE),
                         .ReadyTiming = OSTREL_ChangeToReadyTiming(&readyTiming, OSTREL_ENCODE),
                         .ELTiming = OSTREL_ChangeToELTiming(&elTiming, OSTREL_ENCODE),
                         .ChargeTiming = OSTREL_ChangeToChargeTiming(&chargeTiming, OSTREL_ENCODE),
                         .ReadyCommand = OSTREL_ChangeToReadyCommand(&readyCommand, OSTREL_ENCODE),
                         .IRCustom = OSTREL_ChangeToIRCustom(&irCustom, OSTREL_ENCODE),
                         .Option = 0xA5};

    // What the operator sees while the box is open.
    std::vector<std::string> logWhileOpen;
    std::string cpvcapWhileOpen;
    // Runs inside raiseStatus, while the box is open. Reading the log and a control here proves
    // that both were updated before the box came up; the same checks after the call returned could
    // not show the order.
    console_.messages.setOnMessageBox([&](const RecordedBox&) {
        logWhileOpen = console_.log.lines();
        cpvcapWhileOpen = settingPage_.controls().text(id(SettingId::CpvCap));
    });

    EXPECT_EQ(console_.link.raiseStatus(4, w), 0);

    const std::vector<RecordedBox> boxes = console_.messages.boxes();
    // Stops the test if there is no box, because boxes[0] is read below.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, DetectorEventHandler::statusDumpText(w));
    // The caption comes from the executable's name. The constructor set a different application
    // title, "Ostrel Master", so the two sources cannot be confused.
    EXPECT_EQ(boxes[0].source, platform::CaptionSource::ExecutableName);
    EXPECT_EQ(boxes[0].caption, "ostrel-master");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(logWhileOpen, (std::vector<std::string>{"Read Status"}));
    EXPECT_EQ(cpvcapWhileOpen, "200");
    EXPECT_EQ(console_.log.lines(), (std::vector<std::string>{"Read Status"}));

    // Each word went through its decoder, in report order.
    std::vector<std::string> conversions;
    // Collected before the codec below is given the same link, so that its reads cannot add to the
    // list. Eight conversions are expected for nine words: Option has no decoder and goes bit by
    // bit to the F boxes.
    for (const LinkCall& c : console_.link.calls()) {
        conversions.emplace_back(nameOf(c));
    }
    EXPECT_EQ(conversions,
              (std::vector<std::string>{"changeToGateMode", "changeToGateTimingValue", "changeToGateTiming",
                                        "changeToReadyTiming", "changeToELTiming", "changeToChargeTiming",
                                        "changeToReadyCommand", "changeToIRCustom"}));

    // The pages now hold the reported fields.
    registers::RegisterCodec codec(console_.state.model, console_.link);
    // A round trip: the fields encoded above were decoded by the handler into the controls, and
    // the codec reads them back from there. The ready command's fields are checked on the
    // acquisition page directly.
    EXPECT_EQ(codec.ReadGateMode(), gateMode);
    EXPECT_EQ(codec.ReadGateTimingValue(), gateTimingValue);
    EXPECT_EQ(codec.ReadGateTiming(), gateTiming);
    EXPECT_EQ(codec.ReadReadyTiming(), readyTiming);
    EXPECT_EQ(codec.ReadELTiming(), elTiming);
    EXPECT_EQ(codec.ReadChargeTiming(), chargeTiming);
    EXPECT_EQ(codec.ReadIRCustom(), irCustom);
    ControlAccess& acq = acquisitionPage_.controls();
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::LedRsv1)), 0);
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::LedRsv0)), 1);
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::CaptureMemoryTest)), 1);
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::Act)), 1);
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::Hsm)), 1);
    EXPECT_EQ(acq.selectedIndex(id(AcquisitionId::ReadyToStart)), 0);
    // The position in this array is the bit number in the Option word.
    const AcquisitionId boxesF[] = {AcquisitionId::F0, AcquisitionId::F1, AcquisitionId::F2, AcquisitionId::F3,
                                    AcquisitionId::F4, AcquisitionId::F5, AcquisitionId::F6, AcquisitionId::F7};
    // 0xA5 is 1010 0101 in binary, so F0, F2, F5 and F7 must be checked and F1, F3, F4 and F6
    // clear.
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(acq.isChecked(id(boxesF[bit])), ((0xA5 >> bit) & 1) != 0) << "F" << bit;
    }

    // Only the fields change: the factory words and the connection stay.
    EXPECT_EQ(std::memcmp(&console_.state.registerSet, &kFactoryRegisterWords, sizeof(RegisterWords)), 0);
    EXPECT_EQ(console_.state.unitId, 7);
}

TEST_F(EventHandlerTest, GateModeReportSelectsTheListsSilently) {
    // The second report differs from the first in every field, so each list has to move between
    // the two rounds; one that kept its old selection would be found out.
    const GateModeFields reports[] = {kReportedGateMode,
                                      {.LineOutputMode = 0,
                                       .ShiftDirection = 1,
                                       .OperationMode = 0,
                                       .SimulationMode = 0,
                                       .ROICControlBuf = 1,
                                       .Speed = 0,
                                       .EOSOrder = 1,
                                       .EOSDNTiming = 0,
                                       .INTB = 0,
                                       .FCTRL = 1,
                                       .AG = 7}};
    for (const GateModeFields& f : reports) {
        EXPECT_EQ(console_.link.raiseGateMode(1, f), 0);
        ControlAccess& s = settingPage_.controls();
        // A field's value is used directly as the index in its list, so AG = 7 selects the eighth
        // entry. Gathering the indexes into one struct lets a single comparison cover all the
        // fields.
        const GateModeFields shown{.LineOutputMode = s.selectedIndex(id(SettingId::LineOutputMode)),
                                   .ShiftDirection = s.selectedIndex(id(SettingId::ShiftDirection)),
                                   .OperationMode = s.selectedIndex(id(SettingId::OperationMode)),
                                   .SimulationMode = s.selectedIndex(id(SettingId::SimulationMode)),
                                   .ROICControlBuf = s.selectedIndex(id(SettingId::RoicControlBuf)),
                                   .Speed = s.selectedIndex(id(SettingId::Speed)),
                                   .EOSOrder = s.selectedIndex(id(SettingId::EosOrder)),
                                   .EOSDNTiming = s.selectedIndex(id(SettingId::EosDnTiming)),
                                   .INTB = s.selectedIndex(id(SettingId::Intb)),
                                   .FCTRL = s.selectedIndex(id(SettingId::Fctrl)),
                                   .AG = s.selectedIndex(id(SettingId::Ag))};
        EXPECT_EQ(shown, f);
    }
    // Unlike a status report, which carries the same word among others, a gate mode report on its
    // own writes no log line and opens no box.
    EXPECT_TRUE(console_.log.lines().empty());
    EXPECT_TRUE(console_.messages.boxes().empty());
    EXPECT_EQ(console_.state.unitId, 7);
}

TEST_F(EventHandlerTest, OtherKindsChangeNothing) {
    settingPage_.controls().setSelectedIndex(id(SettingId::OperationMode), 1);
    // A record that would complete a frame, connect or report words if it were read.
    std::int32_t record[16] = {1, 100, 90, 10, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Taken once, before the loop: all 26 events are compared with this same state, so a small
    // change by an early kind cannot become the new baseline for later ones.
    const Snapshot before = snapshot();
    for (int kind : {2, 5, 6, 7, 8, 9, 10, 12, 13, 100, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(console_.link.raise(1, kind, record), 0);
        // The same kind without a record: it has to be turned away before anything is read through
        // the pointer.
        EXPECT_EQ(console_.link.raise(1, kind, nullptr), 0);
        EXPECT_TRUE(snapshot() == before);
    }
    EXPECT_TRUE(console_.link.calls().empty());
    // The display's calls are not part of Snapshot, so they are checked here for all kinds
    // together.
    EXPECT_TRUE(display_.calls.empty());
}

TEST_F(EventHandlerTest, ImageEventsGoToThePipeline) {
    // In this mode the line-up holds the display stage alone, so the completed frame leads to one
    // build and one paint.
    console_.state.captureMode = CaptureMode::Acquisition;
    const ImageEventRecord start{
        .Status = OSTREL_IMAGE_PROGRESS, .Total = 100, .Offset = 0, .Length = 10, .Received = 10, .EndFlag = 0};
    const ImageEventRecord last{
        .Status = OSTREL_IMAGE_DATA, .Total = 100, .Offset = 90, .Length = 10, .Received = 100, .EndFlag = 0};
    EXPECT_EQ(console_.link.raiseImage(1, start), 0);
    // The first chunk, 10 of 100 bytes from offset 0, sets the band countdown to 5 for the new
    // frame.
    EXPECT_EQ(console_.state.bandCountdown, 5);
    // Offset 90 plus length 10 reaches the total of 100, which completes the frame. The chunks
    // between were never reported, so completion rests on this record's own numbers and not on a
    // sum over the events.
    EXPECT_EQ(console_.link.raiseImage(1, last), 0);
    EXPECT_EQ(console_.log.lines(), (std::vector<std::string>{"Recv Image Success"}));
    // The list covers both events, so the first chunk drew nothing. The finished frame is built
    // with band 255, not with one of the countdown's values, and painted after that.
    EXPECT_EQ(display_.calls, (std::vector<DisplayCall>{DisplayBuild{.band = 255, .refreshFlag = 1}, DisplayPaint{}}));
    EXPECT_EQ(console_.state.unitId, 7);
}

}  // namespace
}  // namespace ostrel::test
