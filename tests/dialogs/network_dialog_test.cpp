// The network information dialog over fixture adapter data: the proposals of
// the first adapter, a missing list, the checks of OK, the ways to cancel,
// and Set Network on the Setting page running it.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <optional>
#include <vector>

#include "control_ids.h"
#include "dialog_fixture.h"
#include "network_dialog.h"
#include "setting_page.h"

namespace ostrel::test {
namespace {

using platform::NetworkAdapter;
using registers::NetworkSettings;

// Hands the dialog whatever list the test has set, read anew at each call. An empty optional means
// that the list could not be had, while an empty vector is a valid answer with no adapter in it;
// the dialog treats the two differently.
class FixtureAdapters final : public platform::NetworkAdapters {
public:
    std::optional<std::vector<NetworkAdapter>> list() const override { return adapters; }
    std::optional<std::vector<NetworkAdapter>> adapters;
};

// After the name come the subnet mask, the gateway and the DHCP server. The two adapters share no
// value, so each proposed text shows which adapter and which field it came from.
const NetworkAdapter kFirst{"enp3s0", "255.255.254.0", "127.0.4.1", "127.0.4.2"};
const NetworkAdapter kSecond{"wlp2s0", "255.255.255.0", "127.0.9.1", "127.0.9.2"};

// The dialog's run() returns only once the dialog has closed. Each test therefore hands its
// actions to whenShown first and calls run() afterwards, and those actions must close the dialog
// in every case or the test hangs.
class NetworkDialogTest : public DialogFixture {
protected:
    std::string text(CNetworkDlg& dialog, NetworkId control) { return dialog.form().controls().text(id(control)); }
    void setText(CNetworkDlg& dialog, NetworkId control, const std::string& value) {
        dialog.form().controls().setText(id(control), value);
    }
    void click(CNetworkDlg& dialog, NetworkId control) { dialog.form().controlAs<QAbstractButton>(control)->click(); }
    // What the dialog shows right after opening, then Cancel.
    std::vector<std::string> proposals() {
        std::vector<std::string> shown;
        CNetworkDlg dialog(messages_, adapters_);
        // The lambda refers to locals of this function. That holds because run() below does not
        // return before the dialog has closed, and the lambda has done its work by then.
        whenShown<CNetworkDlg>([&](CNetworkDlg* d) {
            for (NetworkId c : {NetworkId::IpAddress, NetworkId::SubnetMask, NetworkId::Gateway, NetworkId::DnsServer,
                                NetworkId::TcpPort}) {
                shown.push_back(text(*d, c));
            }
            // Ends the modal run; without it the call of run() below would wait for good.
            click(*d, NetworkId::Cancel);
        });
        // The address and the port are passed in by the caller and come back as the first and last
        // texts. Only the three texts between them depend on the adapters.
        EXPECT_EQ(dialog.run("127.0.0.5", "7000"), std::nullopt);
        return shown;
    }

    FixtureAdapters adapters_;
};

TEST_F(NetworkDialogTest, ProposalsComeFromTheFirstAdapter) {
    adapters_.adapters = std::vector<NetworkAdapter>{kFirst, kSecond};
    // The DNS server proposal is the DHCP server's address.
    EXPECT_EQ(proposals(), (std::vector<std::string>{"127.0.0.5", "255.255.254.0", "127.0.4.1", "127.0.4.2", "7000"}));
    EXPECT_TRUE(messages_.boxes().empty());

    // The same two adapters in the other order: the proposals change with the position in the
    // list, so neither the name nor the values decide which adapter is used.
    adapters_.adapters = std::vector<NetworkAdapter>{kSecond, kFirst};
    EXPECT_EQ(proposals(), (std::vector<std::string>{"127.0.0.5", "255.255.255.0", "127.0.9.1", "127.0.9.2", "7000"}));
}

TEST_F(NetworkDialogTest, MissingListIsReportedAndNoAdapterIsNot) {
    adapters_.adapters = std::nullopt;
    const std::vector<std::string> unknown{"127.0.0.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", "7000"};
    EXPECT_EQ(proposals(), unknown);
    const auto boxes = messages_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Get Gateway Address Error");
    EXPECT_EQ(boxes[0].caption, "Ostrel Master");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Default);

    messages_.clearRecords();
    // Having no adapter is not an error: the proposals are the same zeros, but no box appears.
    adapters_.adapters = std::vector<NetworkAdapter>{};
    EXPECT_EQ(proposals(), unknown);
    EXPECT_TRUE(messages_.boxes().empty());

    // An adapter that knows nothing proposes nothing.
    adapters_.adapters = std::vector<NetworkAdapter>{NetworkAdapter{"eth0"}};
    EXPECT_EQ(proposals(), unknown);
}

struct OkCase {
    const char* name;
    const char* address;
    const char* mask;
    bool accepted;
};

TEST_F(NetworkDialogTest, OkNeedsAnAddressAndASubnetMask) {
    // An empty list keeps the check of the boxes exact: a missing one would add its own error box
    // to each case. It also proposes no usable mask, so what OK judges is what the case sets.
    adapters_.adapters = std::vector<NetworkAdapter>{};
    const OkCase cases[] = {
        {"address set, mask empty", "127.0.0.5", "", false},
        {"address set, mask 0.0.0.0", "127.0.0.5", "0.0.0.0", false},
        {"address empty, mask set", "", "255.255.255.0", false},
        {"both empty", "", "", false},
        {"both set", "127.0.0.5", "255.0.0.0", true},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clearRecords();
        CNetworkDlg dialog(messages_, adapters_);
        bool stayedOpen = false;
        whenShown<CNetworkDlg>([&](CNetworkDlg* d) {
            setText(*d, NetworkId::IpAddress, c.address);
            setText(*d, NetworkId::SubnetMask, c.mask);
            click(*d, NetworkId::Ok);
            // Read directly after the click, while run() is still active: an accepted OK has
            // already hidden the dialog, and a refused one leaves it visible.
            stayedOpen = d->isVisible();
            // A refused OK has to be followed by Cancel so that run() can return, and the empty
            // result of that case comes from this Cancel. After an accepted OK there is nothing
            // left to close.
            if (stayedOpen) {
                click(*d, NetworkId::Cancel);
            }
        });
        const std::optional<NetworkSettings> result = dialog.run("", "7000");
        EXPECT_EQ(result.has_value(), c.accepted);
        EXPECT_EQ(stayedOpen, !c.accepted);
        // A refusal gives exactly one box, with the same text whether the address, the mask or
        // both are missing. An accepted OK gives none.
        EXPECT_EQ(messages_.boxTexts(),
                  c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"Network Information Error"});
    }
}

TEST_F(NetworkDialogTest, OkHandsBackTheFiveTextsWithAnEmptyGatewayAsZeros) {
    adapters_.adapters = std::vector<NetworkAdapter>{kFirst};
    CNetworkDlg dialog(messages_, adapters_);
    whenShown<CNetworkDlg>([&](CNetworkDlg* d) {
        // Only the address and the mask are required, so an emptied gateway does not stop OK; it
        // is returned as 0.0.0.0.
        setText(*d, NetworkId::Gateway, "");
        setText(*d, NetworkId::TcpPort, "7a");  // the port is not checked here
        // Enter in an address field is OK.
        auto* mask = d->form().controlAs<QLineEdit>(NetworkId::SubnetMask);
        mask->setFocus();
        QTest::keyClick(mask, Qt::Key_Return);
    });
    const std::optional<NetworkSettings> result = dialog.run("127.0.0.5", "7000");
    // Stops the test before the lines below read through an empty optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->address, "127.0.0.5");
    EXPECT_EQ(result->subnetMask, "255.255.254.0");
    EXPECT_EQ(result->gateway, "0.0.0.0");
    EXPECT_EQ(result->dnsServer, "127.0.4.2");
    EXPECT_EQ(result->port, "7a");
    EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(NetworkDialogTest, CancelEscapeAndTheCloseBoxSendNothing) {
    adapters_.adapters = std::vector<NetworkAdapter>{kFirst};
    // Each way acts on a dialog of its own, since closing it ends that dialog's run. All three
    // must give the caller the same empty result, so it need not tell them apart.
    const std::function<void(CNetworkDlg*)> ways[] = {
        [&](CNetworkDlg* d) { click(*d, NetworkId::Cancel); },
        [](CNetworkDlg* d) { QTest::keyClick(d->form().control(NetworkId::TcpPort), Qt::Key_Escape); },
        [](CNetworkDlg* d) { d->close(); },
    };
    for (const auto& way : ways) {
        CNetworkDlg dialog(messages_, adapters_);
        // This dialog has a close box and obeys it, unlike the login dialog, which has none and
        // refuses to be closed.
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        whenShown<CNetworkDlg>(way);
        EXPECT_EQ(dialog.run("127.0.0.5", "7000"), std::nullopt);
    }
    EXPECT_TRUE(messages_.boxes().empty());
}

// The Setting page's Set Network with this dialog as its runner: preset from
// the page, the five values to the link, one log line.
class SetNetworkTest : public NetworkDialogTest {
protected:
    SetNetworkTest() {
        // The template page is taken out of the context before the real Setting page is built on
        // that same context.
        ctx_.detachControls(ControlsOf::Setting, settingPage_.controls());
        page_ = std::make_unique<CSetting>(ctx_);
        page_->controls().setText(id(SettingId::PanelAddress), "127.0.0.7");
        page_->controls().setText(id(SettingId::Port), "7001");
        // The runner builds a new dialog for each call and passes its optional result on to the
        // page. It uses members of this fixture through the captured pointer, which stays valid
        // because page_, the holder of the runner, is destroyed before the base members.
        page_->commands().setNetworkDialog([this](const std::string& address, const std::string& port) {
            CNetworkDlg dialog(messages_, adapters_);
            return dialog.run(address, port);
        });
        state_.unitId = 3;
        adapters_.adapters = std::vector<NetworkAdapter>{kFirst};
    }
    std::unique_ptr<CSetting> page_;
};

TEST_F(SetNetworkTest, OkSendsTheFiveValuesAndLogs) {
    // Registered before setNetwork(), which runs the dialog and returns only after it has closed.
    whenShown<CNetworkDlg>([&](CNetworkDlg* d) {
        EXPECT_EQ(text(*d, NetworkId::IpAddress), "127.0.0.7");
        EXPECT_EQ(text(*d, NetworkId::TcpPort), "7001");
        setText(*d, NetworkId::DnsServer, "127.0.0.53");
        click(*d, NetworkId::Ok);
    });
    page_->commands().setNetwork();
    const auto calls = link_.callsOf<call::SetNetwork>();
    ASSERT_EQ(calls.size(), 1u);
    // Each value has its own source: the unit from the console state, the address and port from
    // the page, the mask and gateway from kFirst, and the DNS server from the text typed over the
    // proposal. The port text "7001" reaches the link as the number 7001.
    EXPECT_EQ(calls[0], (call::SetNetwork{.unit = 3,
                                          .address = "127.0.0.7",
                                          .subnetMask = "255.255.254.0",
                                          .gateway = "127.0.4.1",
                                          .dnsServer = "127.0.0.53",
                                          .port = 7001}));
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Set Network Information"});
    // The button stays hidden: only this command reaches the dialog.
    EXPECT_FALSE(page_->controls().isVisible(id(SettingId::SetNetwork)));
}

TEST_F(SetNetworkTest, CancelSendsNothing) {
    whenShown<CNetworkDlg>([&](CNetworkDlg* d) { click(*d, NetworkId::Cancel); });
    // The runner returns an empty optional after Cancel, and the command then stops before both
    // the link call and the log line.
    page_->commands().setNetwork();
    EXPECT_TRUE(link_.callsOf<call::SetNetwork>().empty());
    EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
}  // namespace ostrel::test
