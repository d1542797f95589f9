#include <gtest/gtest.h>

#include "qt_test_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <memory>

#include "register_fixture.h"
#include "setting_page.h"

namespace ostrel::test {
namespace {

[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The real page from its template, with the table link and an in-memory
// Acquisition page.
class SettingPageTest : public RegisterFixture {
protected:
    SettingPageTest() {
        ctx.detachControls(ControlsOf::Setting, setting);  // the page attaches its own
        writeText(host("C:\\DR_DATA\\calibrationsource.txt"), "C:\\Panel\n");
        writeText(host("C:\\Panel\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=70a0\n");
        page = std::make_unique<CSetting>(ctx);
    }
    QString comboText(SettingId id) const { return page->controlAs<QComboBox>(id)->currentText(); }
    void click(SettingId id) { page->controlAs<QAbstractButton>(id)->click(); }

    std::unique_ptr<CSetting> page;
};

TEST_F(SettingPageTest, InitialiseFillsTheTemplateControls) {
    // The page's controls are the ones the commands reach through the context.
    ctx.settingControls().setText(id(SettingId::Port), "reached");
    EXPECT_EQ(page->controls().text(id(SettingId::Port)), "reached");
    page->initialisePage();
    EXPECT_EQ(comboText(SettingId::OperationMode), "Manual Mode");
    EXPECT_EQ(page->controls().text(id(SettingId::PanelAddress)), "127.0.0.1");
    EXPECT_EQ(page->controlAs<QLineEdit>(SettingId::Port)->text(), "70a0");
    EXPECT_EQ(page->controlAs<QLineEdit>(SettingId::DetectorReadyTime)->text(), "1000");
    EXPECT_EQ(page->controlAs<QLineEdit>(SettingId::Expper)->text(), "2500");
    EXPECT_EQ(page->controlAs<QLineEdit>(SettingId::HiddenValue)->text(), "0");
    EXPECT_EQ(comboText(SettingId::Ag), "1.6pF");
    EXPECT_EQ(comboText(SettingId::ShiftDirection), "Right Shift Direction");
}

TEST_F(SettingPageTest, ButtonsRunTheirCommands) {
    page->initialisePage();
    link.connectResult = 1;
    click(SettingId::Connect);
    EXPECT_EQ(link.calls(),
              (std::vector<LinkCall>{call::Connect{
                  .address = "127.0.0.1", .port = 70, .user = "ostrel", .password = kTestLinkSecret, .reserved = 0}}));
    EXPECT_FALSE(page->control(SettingId::Connect)->isEnabled());

    click(SettingId::Reset);
    click(SettingId::Initial);
    EXPECT_FALSE(page->control(SettingId::Initial)->isEnabled());
    click(SettingId::Disconnect);
    EXPECT_EQ(link.callNames(),
              (std::vector<std::string>{"connect", "resetVision", "setConfig", "setReadyCommand", "disconnect"}));
    EXPECT_EQ(comboText(SettingId::OperationMode), "Auto Mode");
    EXPECT_TRUE(page->control(SettingId::Connect)->isEnabled());
    EXPECT_FALSE(page->control(SettingId::Disconnect)->isEnabled());
}

TEST_F(SettingPageTest, DestroyedPageLeavesTheContext) {
    page.reset();
    // An empty page answers now: it has no controls at all.
    EXPECT_FALSE(ctx.settingControls().has(id(SettingId::Connect)));
}

}  // namespace
}  // namespace ostrel::test
