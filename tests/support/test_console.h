#pragma once
// A console context over test doubles, as the console has it once initialised:
// a recording message service and log, drives of its own, the acquisition
// buffer, and a link of the test's choice (the recording fake unless it names
// another). Pages attach their controls to ctx as the console's do.
#include "console_context.h"
#include "fake_link_api.h"
#include "frame_geometry.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_drives.h"

namespace ostrel::test {

inline constexpr const char* kTestLinkSecret = "test-link-secret";

template <class Link>
struct BasicTestConsole {
    BasicTestConsole() { state.acquisitionBuffer.assign(kFrameBufferBytes, 0); }
    BasicTestConsole(const BasicTestConsole&) = delete;
    BasicTestConsole& operator=(const BasicTestConsole&) = delete;

    TempDrives drives;
    ConsoleState state;
    Link link;
    RecordingMessageService messages;
    RecordingLog log;
    ConsoleContext ctx{state, link, messages, drives.paths(), log, kTestLinkSecret};
};

using TestConsole = BasicTestConsole<FakeLinkApi>;

}  // namespace ostrel::test
