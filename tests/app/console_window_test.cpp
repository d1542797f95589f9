// Page switching, the keys the console swallows, and the About box.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

#include "about_dialog.h"
#include "acquisition_page.h"
#include "calibration_page.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "setting_page.h"
#include "tab_control.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

// These tests drive the console with real clicks and key presses while no panel is connected, and
// watch the pages, signals, log and link for the effect. The fixture starts the console and
// restores its window first; the tab helpers then click a tab and read back which pages are
// visible, in tab order. The key tests send keys to several focused widgets in turn, because a key
// must be handled alike wherever the focus is. Modal boxes are closed from timers set before the
// key is pressed.
class ConsoleWindowTest : public ConsoleTest {
protected:
    void SetUp() override {
        start(-1);
        // Start-up leaves the window minimised; it is restored so that clicks, focus and keys work
        // as they do for an operator.
        showNormal();
    }
    void clickTab(int index) {
        QTabBar* bar = console_->tabs().tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // The pages in tab order: Acquisition, Calibration, Setting.
    std::vector<QWidget*> pages() const {
        // The position in this list is the tab index, and the tests index it that way, so the
        // order must match the tab bar.
        return {console_->acquisitionPage(), console_->calibrationPage(), console_->settingPage()};
    }
    std::vector<bool> shown() const {
        std::vector<bool> out;
        for (QWidget* p : pages()) {
            // isVisible() is true only when the parents are visible too, so this needs the console
            // window to be shown.
            out.push_back(p->isVisible());
        }
        return out;
    }
};

TEST_F(ConsoleWindowTest, PagesSitInTheTabControlsPageRectangle) {
    const QRect client = console_->tabs().rect();
    // Margins of 5 at the left, right and bottom and 25 at the top: a client area of 400 by 300
    // gives a page of 390 by 270 at (5, 25).
    const QRect expected(5, 25, client.width() - 10, client.height() - 30);
    // Hidden pages are checked as well, so a page already has its place before it is first
    // selected.
    for (QWidget* page : pages()) {
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), &console_->tabs());
        EXPECT_EQ(page->geometry(), expected);
    }
}

TEST_F(ConsoleWindowTest, SelectingATabShowsOnlyItsPage) {
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(console_->currentPage(), console_->acquisitionPage());

    struct Step {
        int tab;
        std::vector<bool> shown;
    };
    // Each step changes the tab, and the middle page is entered from both sides, so a page left
    // visible by the previous step would show.
    const Step steps[] = {
        {1, {false, true, false}}, {0, {true, false, false}}, {1, {false, true, false}},
        {2, {false, false, true}}, {1, {false, true, false}}, {0, {true, false, false}},
    };
    for (const Step& step : steps) {
        // Taken before the click, so a page rebuilt on selection would differ from this pointer.
        QWidget* const before = pages()[step.tab];
        clickTab(step.tab);
        EXPECT_EQ(shown(), step.shown) << "tab " << step.tab;
        // The same page object comes back each time it is selected.
        EXPECT_EQ(console_->currentPage(), before);
        EXPECT_EQ(console_->tabs().currentIndex(), step.tab);
    }
}

// Return, Enter and Escape reach no control of the console and never close it.
TEST_F(ConsoleWindowTest, ReturnAndEscapeDoNothingAnywhere) {
    auto& form = console_->form();
    auto* quit = form.controlAs<QAbstractButton>(ConsoleId::Quit);
    auto* acquire = console_->acquisitionPage()->controlAs<QAbstractButton>(AcquisitionId::Acquisition);
    auto* fileName = console_->acquisitionPage()->controlAs<QLineEdit>(AcquisitionId::FileName);
    auto* readout = form.controlAs<QLineEdit>(ConsoleId::PixelReadout);
    auto* readRegister = form.controlAs<QAbstractButton>(ConsoleId::ReadRegister);
    ASSERT_TRUE(quit && acquire && fileName && readout && readRegister);

    // QDialog by default closes on Escape and may press a button on Return. The spies catch either
    // effect even if the window looks unchanged afterwards.
    QSignalSpy finished(console_.get(), &QDialog::finished);
    QSignalSpy quitClicked(quit, &QAbstractButton::clicked);
    QSignalSpy acquireClicked(acquire, &QAbstractButton::clicked);
    QSignalSpy readClicked(readRegister, &QAbstractButton::clicked);
    QSignalSpy fileNameReturn(fileName, &QLineEdit::returnPressed);
    // Removes the start-up calls, so any call found at the end came from a key press.
    link_.clear();
    const std::size_t logBefore = logRows(*console_).size();

    QWidget* targets[] = {quit, acquire, readRegister, fileName, readout, console_.get()};
    for (QWidget* target : targets) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Focus is set again for each key, so an earlier key that moved it cannot affect the
            // next one.
            target->setFocus();
            QTest::keyClick(target, key);
            QApplication::processEvents();
            // Stops at the first key that closes the window, since the remaining presses would
            // then prove nothing.
            ASSERT_TRUE(console_->isVisible()) << target->metaObject()->className() << " key " << key;
        }
    }
    // The focused edit on the Setting page too.
    clickTab(2);
    // The tab was selected first because a widget on a hidden page cannot take the keyboard focus.
    auto* port = console_->settingPage()->controlAs<QLineEdit>(SettingId::Port);
    ASSERT_NE(port, nullptr);
    const QString portText = port->text();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        port->setFocus();
        QTest::keyClick(port, key);
    }
    QApplication::processEvents();

    EXPECT_TRUE(console_->isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(quitClicked.count(), 0);
    EXPECT_EQ(acquireClicked.count(), 0);
    EXPECT_EQ(readClicked.count(), 0);
    EXPECT_EQ(fileNameReturn.count(), 0);
    EXPECT_EQ(port->text(), portText);
    EXPECT_TRUE(link_.callNames().empty());
    EXPECT_EQ(logRows(*console_).size(), logBefore);

    // Other keys still reach the controls: the filter is no blanket block.
    fileName->setFocus();
    // Selects the old name so that typing replaces it; otherwise the text would be added to it.
    fileName->selectAll();
    QTest::keyClicks(fileName, "x.raw");
    EXPECT_EQ(fileName->text(), "x.raw");
}

TEST_F(ConsoleWindowTest, F1OpensTheAboutBox) {
    QString title;
    bool sawAbout = false;
    // Runs from a timer while the box is open. Some other modal dialog is rejected instead, which
    // lets the key press return and leaves sawAbout false, so the test fails rather than hangs.
    auto closeAbout = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* about = qobject_cast<AboutDialog*>(modal)) {
            sawAbout = true;
            title = about->windowTitle();
            const auto buttons = about->findChildren<QAbstractButton*>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.front()->text(), "OK");
            buttons.front()->click();
        } else if (modal != nullptr) {
            static_cast<QDialog*>(modal)->reject();
        }
    };
    // F1 on the console and on a focused edit inside it.
    auto* fileName = console_->acquisitionPage()->controlAs<QLineEdit>(AcquisitionId::FileName);
    // The casts give both entries the same pointer type, which the braced list needs.
    for (QWidget* target : {static_cast<QWidget*>(console_.get()), static_cast<QWidget*>(fileName)}) {
        // Reset for each target, so the box seen for the console cannot count for the edit.
        sawAbout = false;
        // Both timers must be running before the key press, because the open box holds up the
        // lines after it.
        QTimer::singleShot(200, console_.get(), closeAbout);
        QTimer guard;  // never leave a modal box open if the first close missed it
        guard.setInterval(2000);
        QObject::connect(&guard, &QTimer::timeout, console_.get(), closeAbout);
        guard.start();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F1);
        guard.stop();
        EXPECT_TRUE(sawAbout) << target->metaObject()->className();
        EXPECT_EQ(title, "About DQ");
    }
    EXPECT_TRUE(console_->isVisible());
}

}  // namespace
}  // namespace ostrel::test
