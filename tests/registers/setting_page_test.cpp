#include <gtest/gtest.h>

#include "qt_test_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "register_codec.h"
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
        ctx.detachControls(ControlsOf::Setting, setting_);  // the page attaches its own
        writeText(host("C:\\DR_DATA\\calibrationsource.txt"), "C:\\Panel\n");
        writeText(host("C:\\Panel\\Ostrel.ini"), "[Ostrel_Config]\nDR_PANEL_IP=127.0.0.1\nDR_PANEL_PORT=70a0\n");
        page_ = std::make_unique<CSetting>(ctx);
    }
    QString comboText(SettingId id) const { return page_->controlAs<QComboBox>(id)->currentText(); }
    void click(SettingId id) { page_->controlAs<QAbstractButton>(id)->click(); }

    std::unique_ptr<CSetting> page_;
};

TEST_F(SettingPageTest, InitialiseFillsTheTemplateControls) {
    // The page's controls are the ones the commands reach through the context.
    ctx.settingControls().setText(id(SettingId::Port), "reached");
    EXPECT_EQ(page_->controls().text(id(SettingId::Port)), "reached");
    page_->initialisePage();
    EXPECT_EQ(comboText(SettingId::OperationMode), "Manual Mode");
    EXPECT_EQ(page_->controls().text(id(SettingId::PanelAddress)), "127.0.0.1");
    EXPECT_EQ(page_->controlAs<QLineEdit>(SettingId::Port)->text(), "70a0");
    EXPECT_EQ(page_->controlAs<QLineEdit>(SettingId::DetectorReadyTime)->text(), "1000");
    EXPECT_EQ(page_->controlAs<QLineEdit>(SettingId::Expper)->text(), "2500");
    EXPECT_EQ(page_->controlAs<QLineEdit>(SettingId::HiddenValue)->text(), "0");
    EXPECT_EQ(comboText(SettingId::Ag), "1.6pF");
    EXPECT_EQ(comboText(SettingId::ShiftDirection), "Right Shift Direction");
}

TEST_F(SettingPageTest, ButtonsRunTheirCommands) {
    page_->initialisePage();
    link.connectResult = 1;
    click(SettingId::Connect);
    EXPECT_EQ(link.calls(),
              (std::vector<LinkCall>{call::Connect{
                  .address = "127.0.0.1", .port = 70, .user = "ostrel", .password = kTestLinkSecret, .reserved = 0}}));
    EXPECT_FALSE(page_->control(SettingId::Connect)->isEnabled());

    click(SettingId::Reset);
    click(SettingId::Initial);
    EXPECT_FALSE(page_->control(SettingId::Initial)->isEnabled());
    click(SettingId::Disconnect);
    EXPECT_EQ(link.callNames(),
              (std::vector<std::string>{"connect", "resetVision", "setConfig", "setReadyCommand", "disconnect"}));
    EXPECT_EQ(comboText(SettingId::OperationMode), "Auto Mode");
    EXPECT_TRUE(page_->control(SettingId::Connect)->isEnabled());
    EXPECT_FALSE(page_->control(SettingId::Disconnect)->isEnabled());
}

// The operator types into the real edits: what the field cannot hold is refused key by key.
TEST_F(SettingPageTest, RegisterFieldsRefuseWhatTheirFieldCannotHold) {
    page_->initialisePage();
    struct Case {
        SettingId edit;
        const char* typed;  // typed over the whole field
        const char* shown;
    };
    const Case cases[] = {
        {SettingId::Expper, "abc", ""},
        {SettingId::Expper, "12a3", "123"},
        {SettingId::Expper, "-50", "50"},
        {SettingId::Expper, "20000", "2000"},
        {SettingId::Expper, "16385", "16385"},
        {SettingId::CpvToCpv, "300", "30"},
        {SettingId::Sh1, "-40", "40"},
        {SettingId::Gloop, "2x55", "255"},
        {SettingId::DetectorReadyTime, "16384", "1638"},
    };
    for (const Case& c : cases) {
        auto* edit = page_->controlAs<QLineEdit>(c.edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text().toStdString(), c.shown) << id(c.edit) << " typed " << c.typed;
    }
}

TEST_F(SettingPageTest, ValuesTheProgramWritesShowAndABlankFieldGetsItsLastValueBack) {
    page_->initialisePage();
    // Leaving a field needs focus moving inside an active window.
    page_->show();
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    for (SettingId administrator : {SettingId::Sh1, SettingId::CpvToCpv}) {
        page_->controls().setVisible(id(administrator), true);  // as administrator mode shows them
    }
    auto* sh1 = page_->controlAs<QLineEdit>(SettingId::Sh1);
    auto* expper = page_->controlAs<QLineEdit>(SettingId::Expper);

    // A register report may hold values the operator could not type.
    link.define(0x4321, GateTimingFields{.EXPPER = 16385, .SH1 = -40, .CPVtoCPV = 256});
    registers::RegisterCodec codec(state.model, link);
    codec.ShowRegisterWord(registers::Register::GateTiming, 0x4321);
    EXPECT_EQ(sh1->text(), "-40");
    EXPECT_EQ(page_->controlAs<QLineEdit>(SettingId::CpvToCpv)->text(), "256");

    // Cleared and left: the last good value comes back, so no command reads an empty field as 0.
    expper->setFocus();
    expper->selectAll();
    QTest::keyClick(expper, Qt::Key_Delete);
    ASSERT_EQ(expper->text(), "");
    sh1->setFocus();
    EXPECT_EQ(expper->text(), "16385");

    sh1->selectAll();
    QTest::keyClick(sh1, Qt::Key_Delete);
    expper->setFocus();
    EXPECT_EQ(sh1->text(), "-40");

    // The operator's own whole value is the one kept; a value below the minimum is not.
    auto* cpvToCpv = page_->controlAs<QLineEdit>(SettingId::CpvToCpv);
    cpvToCpv->setFocus();
    cpvToCpv->selectAll();
    QTest::keyClicks(cpvToCpv, "17");
    cpvToCpv->selectAll();
    QTest::keyClicks(cpvToCpv, "0");
    expper->setFocus();
    EXPECT_EQ(cpvToCpv->text(), "17");
    EXPECT_EQ(codec.ReadGateTiming().CPVtoCPV, 17);
}

TEST_F(SettingPageTest, DestroyedPageLeavesTheContext) {
    page_.reset();
    // An empty page answers now: it has no controls at all.
    EXPECT_FALSE(ctx.settingControls().has(id(SettingId::Connect)));
}

}  // namespace
}  // namespace ostrel::test
