#pragma once
// A console context for the dialogs: the fake link, the recording message
// service, the real Setting and Acquisition page templates attached as the
// console's pages, and a helper that acts on a modal dialog once it shows.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin_password.h"
#include "console_context.h"
#include "drive_paths.h"
#include "fake_link_api.h"
#include "recording_log.h"
#include "recording_message_service.h"
#include "temp_folder.h"
#include "template_widget.h"
#include "when_shown.h"

namespace ostrel::test {

// The administrator password of these tests and its hash, made once per program.
inline constexpr const char* kTestAdminPassword = "Sesame-42";
inline const std::string& testAdminHash() {
    static const std::string hash = platform::hashAdminPassword(kTestAdminPassword).value_or("");
    return hash;
}

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture() {
        messages.setApplicationTitle("Ostrel Master");
        ctx.attachControls(ControlsOf::Setting, settingPage.controls());
        ctx.attachControls(ControlsOf::Acquisition, acquisitionPage.controls());
    }
    ~DialogFixture() override {
        ctx.detachControls(ControlsOf::Setting, settingPage.controls());
        ctx.detachControls(ControlsOf::Acquisition, acquisitionPage.controls());
    }

    TempFolder temp;
    ConsoleState state;
    FakeLinkApi link;
    RecordingMessageService messages;
    platform::DrivePaths drives{temp.path() / "C"};
    RecordingLog log;
    ConsoleContext ctx{state, link, messages, drives, log, "link-secret"};
    TemplateWidget settingPage{TemplateId::Setting};
    TemplateWidget acquisitionPage{TemplateId::Acquisition};
};

}  // namespace ostrel::test
