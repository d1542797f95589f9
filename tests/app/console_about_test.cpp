// The About box answers Return with its default OK button; the console itself still ignores Return.
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "about_dialog.h"
#include "console_fixture.h"
#include "control_ids.h"
#include "template_widget.h"

namespace ostrel::test {
namespace {

using AboutBoxTest = ConsoleTest;

TEST_F(AboutBoxTest, ReturnPressesOkInTheAboutBoxButNothingInTheConsole) {
    start(-1);
    showNormal();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        bool okPressed = false;
        bool leftOpen = false;
        QPointer<AboutDialog> seen;
        // Timers of this round only: they go with it, whatever happened.
        QTimer press;
        press.setSingleShot(true);
        QObject::connect(&press, &QTimer::timeout, [&] {
            seen = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(seen, nullptr) << "no About box";
            const auto buttons = seen->findChildren<QAbstractButton*>();
            ASSERT_EQ(buttons.size(), 1);
            QObject::connect(buttons.front(), &QAbstractButton::clicked, [&] { okPressed = true; });
            QWidget* target = seen->focusWidget() != nullptr ? seen->focusWidget() : seen.data();
            QTest::keyClick(target, key);
        });
        // Never leave a modal box open when the key did not close it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                leftOpen = true;
                open->reject();
            }
        });
        press.start(100);
        guard.start(2000);
        console_->openAbout();
        EXPECT_TRUE(okPressed) << "key " << key;
        EXPECT_FALSE(leftOpen) << "key " << key;
    }

    // Back in the console the same keys still do nothing.
    QSignalSpy finished(console_.get(), &QDialog::finished);
    auto* quit = console_->form().controlAs<QAbstractButton>(ConsoleId::Quit);
    ASSERT_NE(quit, nullptr);
    QSignalSpy quitClicked(quit, &QAbstractButton::clicked);
    for (QWidget* target : {static_cast<QWidget*>(console_.get()), static_cast<QWidget*>(quit)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QApplication::processEvents();
    EXPECT_TRUE(console_->isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(quitClicked.count(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The About box names the version the project is built as.
TEST(AboutBoxVersion, ShowsTheProjectVersion) {
    AboutDialog about;
    auto* form = about.findChild<TemplateWidget*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->controls().text(id(AboutId::Version)), "Version " OSTREL_VERSION);
    EXPECT_EQ(kProgramVersion, OSTREL_VERSION);
    EXPECT_NE(std::string_view(OSTREL_VERSION), "");
    // Beside the name, above OK.
    QWidget* label = form->control(AboutId::Version);
    QWidget* ok = form->control(AboutId::Ok);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_LT(label->geometry().bottom(), ok->geometry().top());
}

}  // namespace
}  // namespace ostrel::test
