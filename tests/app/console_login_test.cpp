// The console's Admin button and login dialog, and where the console's
// secrets go: a start-up and two logins, then every file the console, its
// settings and its output streams left behind is searched for them.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <iterator>

#include "acquisition_page.h"
#include "admin_password.h"
#include "calibration_set.h"
#include "console_fixture.h"
#include "console_settings.h"
#include "control_ids.h"
#include "login_dialog.h"
#include "setting_page.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// A text distinctive enough that finding it in a file, row or box means it came from the settings.
constexpr const char* kSentinelLinkPassword = "Sentinel-Link-5521-q";
constexpr const char* kShippedAdminPassword = "kobuez";

// Acts on the console's login dialog once its modal loop runs; leaves it
// with Cancel should the act not close it.
void whenLoginShown(std::function<void(CLOGIN&)> act) {
    // Clicking Admin does not return until the dialog's modal loop ends, so the action has to be
    // scheduled beforehand. The timer then fires inside that loop. Call this before clickAdmin().
    auto* timer = new QTimer(qApp);
    // Shared ownership keeps the counter alive after this function returns, and lets the const
    // lambda change it.
    auto attempts = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, attempts, act] {
        if (auto* login = qobject_cast<CLOGIN*>(QApplication::activeModalWidget())) {
            // Stopped before acting, because the action can process events and a second timeout
            // must not run it again.
            timer->stop();
            timer->deleteLater();
            act(*login);
            // A refused login leaves the dialog open. Cancel closes it, so the blocked click in
            // the test can return.
            if (login->isVisible()) {
                login->form().controlAs<QAbstractButton>(LoginId::Cancel)->click();
            }
            return;
        }
        // With a 10 ms interval, 500 tries are about five seconds; the next timeout reports the
        // failure.
        if (++*attempts > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the login dialog did not appear";
        }
    });
    timer->start(10);
}

// Submits with the Return key in the password field, as a user would, and not by clicking the
// Login button.
void typeAndEnter(CLOGIN& login, const char* userId, const char* password) {
    auto* idEdit = login.form().controlAs<QLineEdit>(LoginId::Id);
    auto* passwordEdit = login.form().controlAs<QLineEdit>(LoginId::Password);
    idEdit->setText(userId);
    passwordEdit->setText(password);
    passwordEdit->setFocus();
    QTest::keyClick(passwordEdit, Qt::Key_Return);
}

// Sends this process's standard output and error into a file while it lives.
class StreamCapture {
public:
    // Redirects at descriptor level, so output from C stdio, C++ streams and libraries is caught
    // alike. The flush sends text buffered earlier to the old target first. The originals are
    // saved as standard output, then standard error, the order the destructor relies on.
    explicit StreamCapture(const fs::path& file) {
        std::fflush(nullptr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            saved_.push_back(::dup(stream));
            ::dup2(fd, stream);
        }
        ::close(fd);
    }
    ~StreamCapture() {
        // Text still buffered belongs to the capture, so it is flushed before the descriptors are
        // switched back.
        std::fflush(nullptr);
        ::dup2(saved_[0], STDOUT_FILENO);
        ::dup2(saved_[1], STDERR_FILENO);
        ::close(saved_[0]);
        ::close(saved_[1]);
    }

private:
    std::vector<int> saved_;
};

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConsoleLoginTest : public ConsoleTest {
protected:
    // Used in place of start() when a test chooses the link password and administrator hash. The
    // panel file and calibration set must be on disk before startUp().
    void startWith(const std::string& linkPassword, const std::string& adminHash) {
        writePanelFile(drives_.paths(), "127.0.0.1", kPanelPort);
        writeCalibrationSet(drives_.paths());  // the start-up acquisition is armed, no box
        link_.connectResult = 2;
        console_ =
            std::make_unique<CDQDlg>(ConsoleServices{link_, messages_, drives_.paths(), linkPassword, adminHash});
        console_->startUp();
    }
    // Blocks until the login dialog closes, so whenLoginShown() must have been called first. A
    // failed ASSERT leaves only this helper, not the calling test.
    void clickAdmin() {
        auto* admin = console_->form().controlAs<QAbstractButton>(ConsoleId::Admin);
        ASSERT_NE(admin, nullptr);
        ASSERT_TRUE(admin->isEnabled());
        admin->click();
    }
    // True only when all three controls, spread over two pages, are visible; a single hidden one
    // makes it false.
    bool administratorControlsShown() {
        return console_->settingPage()->controls().isVisible(id(SettingId::CpvCap)) &&
               console_->settingPage()->controls().isVisible(id(SettingId::MillisecondGroup)) &&
               console_->acquisitionPage()->controls().isVisible(id(AcquisitionId::NormalizationButton));
    }
};

TEST_F(ConsoleLoginTest, AdminButtonOpensTheConsolesOneLoginDialog) {
    const std::string hash = platform::hashAdminPassword("Console-Admin-1").value_or("");
    startWith(kTestLinkPassword, hash);
    EXPECT_FALSE(administratorControlsShown()) << "every start is in user mode";

    // Filled in by the action, which runs inside clickAdmin(), so it is set by the time that call
    // returns. Capturing locals by reference works for the same reason.
    CLOGIN* first = nullptr;
    whenLoginShown([&](CLOGIN& login) {
        first = &login;
        EXPECT_TRUE(login.isModal());
        typeAndEnter(login, "admin", "Console-Admin-1");
    });
    clickAdmin();
    EXPECT_EQ(first, &console_->loginDialog());
    EXPECT_TRUE(administratorControlsShown());

    // The same dialog again, with the values of the last login.
    whenLoginShown([&](CLOGIN& login) {
        EXPECT_EQ(&login, first);
        EXPECT_EQ(login.form().controls().text(id(LoginId::Id)), "admin");
        // Choosing user mode and pressing Login needs no typing here, and must hide the
        // administrator controls again without raising a box.
        login.form().controlAs<QAbstractButton>(LoginId::UserMode)->click();
        login.form().controlAs<QAbstractButton>(LoginId::Login)->click();
    });
    clickAdmin();
    EXPECT_FALSE(administratorControlsShown());
    EXPECT_TRUE(messages_.boxes().empty());
    EXPECT_TRUE(console_->isVisible());
}

TEST_F(ConsoleLoginTest, SecretsStayInTheSettingsFile) {
    // Placed under the drive root so that the search at the end covers the settings file too.
    const fs::path settingsFile = drives_.root() / "config" / "ostrel-master" / "console.ini";
    fs::create_directories(settingsFile.parent_path());
    {
        // No administrator hash is written, so the one checked at the end must have been added
        // during the run.
        std::ofstream(settingsFile) << "[Console]\nDriveRoot=" << drives_.driveC().string()
                                    << "\nLinkPassword=" << kSentinelLinkPassword << "\n";
    }
    const platform::ConsoleSettings settings = platform::loadConsoleSettings(settingsFile);
    ASSERT_TRUE(settings.ok()) << settings.error;
    ASSERT_EQ(settings.linkPassword, kSentinelLinkPassword);

    {
        // The capture file also lies in the searched tree. The capture ends with this block, so
        // everything is flushed before the search reads it.
        StreamCapture capture(drives_.root() / "streams.txt");
        startWith(settings.linkPassword, settings.adminPasswordHash);
        link_.raiseConnectResult(2, 0);
        // The wrong password should raise the one box expected below; the helper then cancels the
        // dialog if it is still open.
        whenLoginShown([](CLOGIN& login) { typeAndEnter(login, "admin", "not-the-password"); });
        clickAdmin();
        // Accepted although the test's file names no administrator password, so loading the
        // settings must have supplied a hash that matches it.
        whenLoginShown([](CLOGIN& login) { typeAndEnter(login, "admin", kShippedAdminPassword); });
        clickAdmin();
        EXPECT_TRUE(administratorControlsShown());
        // Queued before the click, because saving asks the message service for a file name while
        // the click is being handled.
        messages_.queueSaveFileAnswer(drives_.paths().toHost("C:\\DR_DATA\\profile.ini").string());
        console_->form().controlAs<QAbstractButton>(ConsoleId::SaveValue)->click();

        // The link was given the secret, so it was there to leak.
        const auto connects = link_.callsOf<call::Connect>();
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].password, kSentinelLinkPassword);
        for (const auto& [time, message] : logRows(*console_)) {
            EXPECT_EQ(message.find(kSentinelLinkPassword), std::string::npos) << message;
            EXPECT_EQ(message.find(kShippedAdminPassword), std::string::npos) << message;
        }
        for (const auto& box : messages_.boxes()) {
            EXPECT_EQ(box.text.find(kSentinelLinkPassword), std::string::npos) << box.text;
            EXPECT_EQ(box.text.find(kShippedAdminPassword), std::string::npos) << box.text;
        }
        EXPECT_EQ(messages_.boxTexts(), std::vector<std::string>{"\nCheck your ID / PW, please!\n"});
        // Destroyed while the capture is still active, so anything printed during shutdown is
        // searched as well.
        console_.reset();
    }

    // Every file under the drive root, the config folder and the captured
    // output; only the settings file holds the link password.
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(drives_.root())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const std::string content = contentOf(entry.path());
        EXPECT_EQ(content.find(kShippedAdminPassword), std::string::npos) << entry.path();
        // The exemption covers the link password only. The administrator password may not appear
        // in plain form even in the settings file.
        if (entry.path() != settingsFile) {
            EXPECT_EQ(content.find(kSentinelLinkPassword), std::string::npos) << entry.path();
        }
    }
    EXPECT_TRUE(fs::exists(drives_.paths().toHost("C:\\DR_DATA\\profile.ini"))) << "the console wrote files";
    // Guards against a search that passes because it found almost nothing. The settings, the
    // captured output, the two panel files and the saved profile already make five.
    EXPECT_GE(files, 4);
    // The settings hold the administrator password as an Argon2id hash, which is why the plain
    // text search above can include this file.
    EXPECT_NE(contentOf(settingsFile).find("AdminPasswordHash=$argon2id$"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
