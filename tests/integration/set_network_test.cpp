// Set Network from the console's Setting page through the network
// information dialog and the real link library to the simulated panel on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <memory>

#include "console_dialog.h"
#include "console_harness.h"
#include "control_ids.h"
#include "link_api.h"
#include "network_dialog.h"
#include "panel_server.h"
#include "pump_until.h"
#include "recording_message_service.h"
#include "setting_page.h"
#include "temp_drives.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Handed to both the simulated panel and the console's services, so the two sides hold the same
// password.
constexpr const char* kPanelPassword = "9974";

class SetNetworkSimulatorTest : public ::testing::Test {
protected:
    // The order matters: the port is read after start() and goes into the panel file, and that
    // file is written before the console is built and started up.
    void SetUp() override {
        sim::PanelServerOptions options;
        options.controlChannel = false;
        options.password = kPanelPassword;
        options.pacingMbps = 0;
        server_ = std::make_unique<sim::PanelServer>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        writePanelFile(tree_.paths(), "127.0.0.1", server_->port());
        console_ = std::make_unique<CDQDlg>(ConsoleServices{link_, messages_, tree_.paths(), kPanelPassword});
        console_->startUp();
        // Start-up's Initial brings a frame (the empty drive keeps Acquisition from being armed); let it land.
        ASSERT_TRUE(pumpUntil(
            [&] { return logHas(*console_, "Detector Init Success") && !console_->state().exposure.armed(); }, 60s));
    }
    void TearDown() override {
        // The console goes first, while the server is still running. gtest calls TearDown even
        // when an assertion in SetUp failed; resetting an empty pointer then does nothing.
        console_.reset();
        server_->stop();
    }
    // Fills the dialog the console opens and presses `button`.
    void whenDialogShown(NetworkId button, std::function<void(ControlAccess&)> fill) {
        // The command opens a modal dialog, so the answer has to be scheduled before the command
        // runs: this timer looks for the dialog every 10 ms while the dialog's event loop is
        // running.
        auto* timer = new QTimer(qApp);
        // Captured by value, because whenDialogShown() has returned by the time the timer fires.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, button, fill] {
            if (auto* dialog = qobject_cast<CNetworkDlg*>(QApplication::activeModalWidget())) {
                // Stopping before the click keeps a later tick from filling and pressing again.
                // The timer is inside its own signal here, so it is released with deleteLater()
                // instead of being deleted directly.
                timer->stop();
                timer->deleteLater();
                fill(dialog->form().controls());
                dialog->form().controlAs<QAbstractButton>(button)->click();
            }
        });
        timer->start(10);
    }

    // Members are destroyed in reverse order, so the drive tree, link and message service outlive
    // the console built from them.
    TempDrives tree_;
    ForwardingLinkApi link_;
    RecordingMessageService messages_;
    std::unique_ptr<sim::PanelServer> server_;
    std::unique_ptr<CDQDlg> console_;
};

TEST_F(SetNetworkSimulatorTest, TheFiveValuesReachThePanel) {
    std::string presetAddress;
    std::string presetPort;
    whenDialogShown(NetworkId::Ok, [&](ControlAccess& c) {
        // The presets are read before the new values overwrite them; they must be the address and
        // port from the panel file.
        presetAddress = c.text(id(NetworkId::IpAddress));
        presetPort = c.text(id(NetworkId::TcpPort));
        c.setText(id(NetworkId::IpAddress), "127.0.0.9");
        c.setText(id(NetworkId::SubnetMask), "255.255.255.0");
        c.setText(id(NetworkId::Gateway), "127.0.0.1");
        c.setText(id(NetworkId::DnsServer), "127.0.0.53");
        c.setText(id(NetworkId::TcpPort), "7010");
    });
    // The button stays hidden in every mode; its command runs as a click would.
    ASSERT_FALSE(console_->settingPage()->controls().isVisible(id(SettingId::SetNetwork)));
    console_->settingPage()->commands().setNetwork();

    EXPECT_EQ(presetAddress, "127.0.0.1");
    EXPECT_EQ(presetPort, std::to_string(server_->port()));
    // The command returns before the panel has necessarily received anything, so the server's
    // record is polled.
    ASSERT_TRUE(pumpUntil([&] { return server_->lastNetworkSettings().has_value(); }, 10s));
    const auto sent = *server_->lastNetworkSettings();
    EXPECT_EQ(sent.address, "127.0.0.9");
    EXPECT_EQ(sent.subnetMask, "255.255.255.0");
    EXPECT_EQ(sent.gateway, "127.0.0.1");
    EXPECT_EQ(sent.dnsServer, "127.0.0.53");
    EXPECT_EQ(sent.port, 7010);
    EXPECT_EQ(server_->stats().setnetwork, 1u);
    EXPECT_EQ(logCount(*console_, "Set Network Information"), 1);
}

TEST_F(SetNetworkSimulatorTest, CancelSendsNothing) {
    whenDialogShown(NetworkId::Cancel, [](ControlAccess&) {});
    console_->settingPage()->commands().setNetwork();
    // A later reset reaching the panel proves the link sent everything before it.
    const auto resets = server_->stats().resets;
    console_->settingPage()->commands().reset();
    // Compared with the count taken just before, so resets that start-up may have caused do not
    // end the wait early.
    ASSERT_TRUE(pumpUntil([&] { return server_->stats().resets > resets; }, 10s));
    EXPECT_EQ(server_->stats().setnetwork, 0u);
    EXPECT_FALSE(server_->lastNetworkSettings().has_value());
    EXPECT_FALSE(logHas(*console_, "Set Network Information"));
}

}  // namespace
}  // namespace ostrel::test
