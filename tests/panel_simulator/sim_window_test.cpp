/*
 * Works the simulator window's controls and checks the server object behind them, then changes the
 * server directly and checks what the window shows. A single PanelServer that is never started is
 * the state shared by both directions. The window passes changes on as the controls move, but
 * picks up the server's own changes in refresh(), so the second half calls it before looking at
 * any widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include "panel_server.h"
#include "qt_test_application.h"
#include "sim_window.h"

namespace ostrel::sim {
namespace {

// Gives the first child in findChildren order, or null if there is none. A second widget of the
// same type placed earlier in the window would be picked instead.
template <typename T>
T* findOne(QWidget& w) {
    const auto all = w.findChildren<T*>();
    return all.isEmpty() ? nullptr : all.first();
}

// Registered while globals are initialised, so gtest sets it up before the first test; Qt widgets
// need an application object by then. Gtest owns and deletes the environment.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(SimulatorWindow, ControlsDriveTheServerAndLabelsShowItsState) {
    PanelServer server;  // not started: the window only uses its state
    SimulatorWindow window(server);

    const auto combos = window.findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 3);  // scene, pacing, fault
    combos[0]->setCurrentIndex(1);
    EXPECT_EQ(server.scene(), Scene::Phantom);
    combos[1]->setCurrentIndex(2);
    EXPECT_EQ(server.pacing(), 0.0);

    auto* dose = findOne<QDoubleSpinBox>(window);
    ASSERT_NE(dose, nullptr);
    dose->setValue(5000.0);
    EXPECT_DOUBLE_EQ(server.dose(), 5000.0);

    // The server's fault is checked only after the mode, the check box and the button click are
    // all done, in that order.
    combos[2]->setCurrentIndex(combos[2]->findText(QStringLiteral("stall-mid-frame")));
    findOne<QCheckBox>(window)->setChecked(true);
    findOne<QPushButton>(window)->click();
    EXPECT_EQ(server.fault(), FaultMode::StallMidFrame);
    EXPECT_TRUE(server.faultSticky());

    // What the control port changes, the window shows at its next refresh, and showing it sets nothing back.
    server.setScene(Scene::Flat);
    server.setDose(7000.0);
    server.setPacing(100.0);
    window.refresh();
    EXPECT_EQ(combos[0]->currentText(), QStringLiteral("flat"));
    EXPECT_DOUBLE_EQ(dose->value(), 7000.0);
    EXPECT_EQ(combos[1]->currentText(), QStringLiteral("100 Mbit/s"));
    EXPECT_EQ(server.scene(), Scene::Flat);
    EXPECT_DOUBLE_EQ(server.pacing(), 100.0);

    server.setFault(FaultMode::None, false);
    window.refresh();
    // The labels are searched by text, so one match among them is enough and their order does not
    // matter.
    bool wordsShown = false, armedShown = false;
    for (QLabel* l : window.findChildren<QLabel*>()) {
        wordsShown |= l->text().contains(QStringLiteral("0x50000067"));
        armedShown |= l->text() == QStringLiteral("none");
    }
    EXPECT_TRUE(wordsShown);
    EXPECT_TRUE(armedShown);
}

}  // namespace
}  // namespace ostrel::sim
