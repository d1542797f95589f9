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
        messages_.setApplicationTitle("Ostrel Master");
        ctx_.attachControls(ControlsOf::Setting, settingPage_.controls());
        ctx_.attachControls(ControlsOf::Acquisition, acquisitionPage_.controls());
    }
    ~DialogFixture() override {
        ctx_.detachControls(ControlsOf::Setting, settingPage_.controls());
        ctx_.detachControls(ControlsOf::Acquisition, acquisitionPage_.controls());
    }

    TempFolder temp_;
    ConsoleState state_;
    FakeLinkApi link_;
    RecordingMessageService messages_;
    platform::DrivePaths drives_{temp_.path() / "C"};
    RecordingLog log_;
    ConsoleContext ctx_{state_, link_, messages_, drives_, log_, "link-secret"};
    TemplateWidget settingPage_{TemplateId::Setting};
    TemplateWidget acquisitionPage_{TemplateId::Acquisition};
};

}  // namespace ostrel::test
