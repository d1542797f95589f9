/*
 * Reads and writes controls by their numeric ids through WidgetControls or the ControlAccess that
 * a page hands out, and checks the result by reading it back or by looking at the Qt widget
 * underneath. Every test builds its own pages, so no state passes from one to the next. The tests
 * settle what happens at the edges: unknown ids, indexes and values out of range, half-checked
 * boxes, and flags of a page that is hidden or disabled. The last two treat IP addresses, once set
 * as text and once as typed input seen by the validator.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTableWidget>
#include <QValidator>

#include "ip_address_edit.h"
#include "pump_until.h"
#include "tab_control.h"
#include "template_widget.h"
#include "widget_controls.h"

namespace ostrel {
namespace {

TEST(WidgetControls, UnknownIdsReadAsNothingAndIgnoreWrites) {
    TemplateWidget page(TemplateId::Acquisition);
    WidgetControls controls(page);  // usable on its own over any template widget
    // The writes run before the reads, so a write that left something behind under an unknown id
    // would show up in the answers.
    for (int unknown : {4711, kNoControlId, 0}) {
        controls.setText(unknown, "x");
        controls.setSelectedIndex(unknown, 1);
        controls.setChecked(unknown, true);
        controls.setValue(unknown, 5);
        controls.setEnabled(unknown, false);
        controls.setVisible(unknown, true);
        EXPECT_FALSE(controls.has(unknown));
        EXPECT_EQ(controls.text(unknown), "");
        EXPECT_EQ(controls.selectedIndex(unknown), -1);
        EXPECT_EQ(controls.itemCount(unknown), 0);
        EXPECT_FALSE(controls.isChecked(unknown));
        EXPECT_EQ(controls.value(unknown), 0);
        EXPECT_FALSE(controls.isEnabled(unknown));
        EXPECT_FALSE(controls.isVisible(unknown));
    }
}

// Reads of a kind that does not hold the value give the neutral answer.
TEST(WidgetControls, ReadsThatDoNotApplyToTheKind) {
    TemplateWidget page(TemplateId::Acquisition);
    ControlAccess& controls = page.controls();
    const int button = id(AcquisitionId::Browse);
    EXPECT_EQ(controls.selectedIndex(button), -1);
    EXPECT_EQ(controls.itemCount(button), 0);
    EXPECT_EQ(controls.value(button), 0);
    EXPECT_FALSE(controls.isChecked(button));
    // QProgressBar has a text() of its own, the formatted percentage, which must not come through
    // here.
    EXPECT_EQ(controls.text(id(AcquisitionId::Progress)), "");
}

// One selectable control and the number of items it holds once the test has set it up.
struct SelectionCase {
    TemplateId templateId;
    int id;
    int count;
};

TEST(WidgetControls, SelectionOfListsAndTheirLimits) {
    const SelectionCase cases[] = {
        {TemplateId::Setting, id(SettingId::OperationMode), 3},
        {TemplateId::Acquisition, id(AcquisitionId::Normalization), 9},
        {TemplateId::Calibration, id(CalibrationId::BrightList), 2},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.id);
        TemplateWidget page(c.templateId);
        // The cast is null for the two drop-down lists, whose items come from their templates. The
        // list box gets its two items here.
        if (auto* list = page.controlAs<QListWidget>(c.id)) {
            list->addItems({"BRIGHT_00500.raw", "BRIGHT_01000.raw"});
        }
        ControlAccess& controls = page.controls();
        EXPECT_EQ(controls.itemCount(c.id), c.count);
        EXPECT_EQ(controls.selectedIndex(c.id), -1);
        EXPECT_EQ(controls.text(c.id), "");
        // The highest valid index is count - 1, so 8 for the nine normalization items; 9 is among
        // the outside values below.
        controls.setSelectedIndex(c.id, c.count - 1);
        EXPECT_EQ(controls.selectedIndex(c.id), c.count - 1);
        controls.setSelectedIndex(c.id, 0);
        EXPECT_EQ(controls.selectedIndex(c.id), 0);
        for (int outside : {c.count, -1, -7}) {
            // Selecting item 0 first makes sure that the -1 comes from the outside index and is
            // not left over from the round before.
            controls.setSelectedIndex(c.id, 0);
            controls.setSelectedIndex(c.id, outside);
            EXPECT_EQ(controls.selectedIndex(c.id), -1) << outside;
        }
    }
}

TEST(WidgetControls, DropDownTextIsItsSelectionAndCannotBeSet) {
    TemplateWidget page(TemplateId::Setting);
    ControlAccess& controls = page.controls();
    const int list = id(SettingId::EosDnTiming);
    controls.setSelectedIndex(list, 1);
    EXPECT_EQ(controls.text(list), "Ch#262에 EOSDN 발생");
    // The write must be ignored: the selection stays at 1 and does not go looking for an item with
    // that text.
    controls.setText(list, "Ch#262 다음 FSR Clock에 EOSDN 발생");
    EXPECT_EQ(controls.selectedIndex(list), 1);
}

TEST(WidgetControls, TextOfEditsLabelsAndButtons) {
    TemplateWidget page(TemplateId::Acquisition);
    ControlAccess& controls = page.controls();
    // The Korean letters check that text survives the conversion to the widget's QString and back.
    controls.setText(id(AcquisitionId::FileName), "Ch#262 다음.raw");
    EXPECT_EQ(controls.text(id(AcquisitionId::FileName)), "Ch#262 다음.raw");
    EXPECT_EQ(controls.text(id(AcquisitionId::ImageFolder)), "C:\\");
    // Both ampersands must come back as written, however the widget draws them.
    controls.setText(id(AcquisitionId::ImageFolder), "D:\\R&&D\\");
    EXPECT_EQ(controls.text(id(AcquisitionId::ImageFolder)), "D:\\R&&D\\");
    EXPECT_EQ(controls.text(id(AcquisitionId::Acquisition)), "Acquisition");
    EXPECT_EQ(controls.text(id(AcquisitionId::NormalizationGroup)), "Normalization");
}

TEST(WidgetControls, CheckStates) {
    TemplateWidget page(TemplateId::Acquisition);
    ControlAccess& controls = page.controls();
    const int box = id(AcquisitionId::F6);
    EXPECT_FALSE(controls.isChecked(box));
    controls.setChecked(box, true);
    EXPECT_TRUE(controls.isChecked(box));
    auto* tristate = page.controlAs<QCheckBox>(box);
    tristate->setTristate(true);
    // QCheckBox::isChecked() is true for a partly checked box as well, so the answer cannot rest
    // on that call alone.
    tristate->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(controls.isChecked(box));  // only "checked" counts
    controls.setChecked(box, false);
    EXPECT_EQ(tristate->checkState(), Qt::Unchecked);

    // An exclusive radio group can be left with none checked, as the platform allows.
    const int rotate0 = id(AcquisitionId::Rotate0);
    const int rotate180 = id(AcquisitionId::Rotate180);
    EXPECT_TRUE(controls.isChecked(rotate0));
    controls.setChecked(rotate180, true);
    EXPECT_FALSE(controls.isChecked(rotate0));
    // An exclusive QButtonGroup does not let its checked button be unchecked directly, so a plain
    // setChecked(false) on the widget would leave it checked. No other button may be checked in
    // its place.
    controls.setChecked(rotate180, false);
    EXPECT_FALSE(controls.isChecked(rotate180));
    EXPECT_FALSE(controls.isChecked(rotate0));
    controls.setChecked(rotate0, true);
    EXPECT_TRUE(controls.isChecked(rotate0));
    EXPECT_FALSE(controls.isChecked(rotate180));
    EXPECT_FALSE(controls.isChecked(id(AcquisitionId::Browse)));  // a push button is never checked
}

// The progress bar is painted on the window's next paint, not inside the call: a frame's progress comes faster than
// a bar can be painted. It must still be painted, with the new value.
TEST(WidgetControls, AProgressStepIsPaintedLaterButPainted) {
    TemplateWidget acquisition(TemplateId::Acquisition);
    auto* bar = acquisition.controlAs<QProgressBar>(AcquisitionId::Progress);
    ASSERT_NE(bar, nullptr);
    // Counts the paint events on their way to the bar. Returning false passes them on, so the bar
    // still paints itself.
    struct PaintCounter final : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
        int paints = 0;
    } counter;
    acquisition.show();
    // A bar that is not visible gets no paint events, and the count of 0 below would prove
    // nothing.
    ASSERT_TRUE(test::pumpUntil([&] { return bar->isVisible(); }));
    // Paints left over from showing the window are worked off before the filter is installed, so
    // the counter sees those caused by the new value.
    QCoreApplication::processEvents();
    bar->installEventFilter(&counter);

    // QProgressBar::setValue() repaints a visible bar at once, which is what the access has to
    // avoid. The value must change, here from 0 to 60, for a paint to be due at all.
    acquisition.controls().setValue(id(AcquisitionId::Progress), 60);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(bar->value(), 60);
    // If updates were switched off to hold back the immediate paint, they must be on again by now,
    // or the later paint would not come.
    EXPECT_TRUE(bar->updatesEnabled());
    EXPECT_TRUE(test::pumpUntil([&] { return counter.paints > 0; }));
    bar->removeEventFilter(&counter);
}

TEST(WidgetControls, ValuesOfProgressBarAndTrackbar) {
    TemplateWidget acquisition(TemplateId::Acquisition);
    ControlAccess& bar = acquisition.controls();
    const int progress = id(AcquisitionId::Progress);
    bar.setValue(progress, 50);
    EXPECT_EQ(bar.value(progress), 50);
    // QProgressBar ignores a value outside its range, so without clamping in the access the bar
    // would stay at 50 instead of going to 100.
    bar.setValue(progress, 150);
    EXPECT_EQ(bar.value(progress), 100);
    bar.setValue(progress, -3);
    EXPECT_EQ(bar.value(progress), 0);

    TemplateWidget calibration(TemplateId::Calibration);
    ControlAccess& sliders = calibration.controls();
    const int bright = id(CalibrationId::BrightControl);
    sliders.setValue(bright, 40);
    EXPECT_EQ(sliders.value(bright), 40);
    sliders.setValue(bright, -500);  // outside the default range 0..100
    EXPECT_EQ(sliders.value(bright), 0);

    // A spin box takes its range and value, held to the range, and tells of every change of its value.
    struct Changes final : ControlChangeListener {
        void controlChanged(int changed) override { ids.push_back(changed); }
        std::vector<int> ids;
    } changes;
    // The access reports to a local object, which is destroyed before the page. The listener is
    // therefore taken away at the end, before it goes out of scope.
    sliders.setChangeListener(&changes);
    const int frames = id(CalibrationId::FramesPerCapture);
    sliders.setRange(frames, 1, 64);
    EXPECT_EQ(sliders.minimum(frames), 1);
    EXPECT_EQ(sliders.maximum(frames), 64);
    sliders.setValue(frames, 16);
    EXPECT_EQ(sliders.value(frames), 16);
    // 100 is held to 64, which still is a change from 16 and is reported once. With the step to 1
    // and the one to 16 this makes three reports.
    sliders.setValue(frames, 100);
    EXPECT_EQ(sliders.value(frames), 64);
    EXPECT_EQ(changes.ids, (std::vector<int>{frames, frames, frames}));  // the range moved it from 0 to 1 first
    sliders.setChangeListener(nullptr);
}

// The access answers with the flag set on the control itself, not with the effective state that Qt
// derives from its parents. A page can thus be filled and read while it is hidden or disabled.
TEST(WidgetControls, EnabledAndVisibleAreTheControlsOwnFlags) {
    TemplateWidget page(TemplateId::Setting);
    ControlAccess& controls = page.controls();
    const int cpvcap = id(SettingId::CpvCap);
    const int port = id(SettingId::Port);
    EXPECT_FALSE(controls.isVisible(cpvcap));
    EXPECT_TRUE(controls.isVisible(port));  // the page itself is not shown yet
    controls.setVisible(cpvcap, true);
    EXPECT_TRUE(controls.isVisible(cpvcap));
    page.show();
    EXPECT_TRUE(page.control(cpvcap)->isVisible());
    // Hiding the page makes the widget's own isVisible() false, but the control's flag must stay
    // as it was set.
    page.hide();
    EXPECT_TRUE(controls.isVisible(cpvcap));
    controls.setVisible(cpvcap, false);
    EXPECT_FALSE(controls.isVisible(cpvcap));

    EXPECT_FALSE(controls.isEnabled(id(SettingId::DetectorReady)));
    // QWidget::isEnabled() would now be false for each control on the page, while the port's own
    // flag is still on.
    page.setEnabled(false);
    EXPECT_TRUE(controls.isEnabled(port));
    // Disabled while the page is disabled too, the port must remember it when the page comes back.
    controls.setEnabled(port, false);
    page.setEnabled(true);
    EXPECT_FALSE(controls.isEnabled(port));
}

TEST(WidgetControls, TabControlSelection) {
    TemplateWidget console(TemplateId::Console);
    ControlAccess& controls = console.controls();
    auto* tabs = console.controlAs<TabControl>(ConsoleId::Tabs);
    tabs->insertTab(0, "Acquisition");
    tabs->insertTab(1, "Calibration");
    const int tabId = id(ConsoleId::Tabs);
    EXPECT_EQ(controls.itemCount(tabId), 2);
    controls.setSelectedIndex(tabId, 1);
    EXPECT_EQ(controls.selectedIndex(tabId), 1);
    controls.setSelectedIndex(tabId, 5);  // a tab control always keeps one tab selected
    EXPECT_EQ(controls.selectedIndex(tabId), 1);

    auto* log = console.controlAs<QTableWidget>(ConsoleId::EventLog);
    // The rows count as the table's items. Without a column there would be no cell to select in
    // them.
    log->setColumnCount(2);
    log->setRowCount(3);
    const int logId = id(ConsoleId::EventLog);
    EXPECT_EQ(controls.itemCount(logId), 3);
    controls.setSelectedIndex(logId, 2);
    EXPECT_EQ(controls.selectedIndex(logId), 2);
    // Row 3 is one past the last, and unlike the tab control the table then drops its selection.
    controls.setSelectedIndex(logId, 3);
    EXPECT_EQ(controls.selectedIndex(logId), -1);
}

TEST(IpAddress, TextIsTheDottedAddress) {
    struct Case {
        std::string set;
        std::string read;
    };
    const Case cases[] = {
        {"192.168.3.121", "192.168.3.121"},
        {"127.0.0.1", "127.0.0.1"},
        {"", "0.0.0.0"},
        {" 127.1 ", "127.1.0.0"},    // missing fields read as 0
        {"300.1.2.3", "255.1.2.3"},  // a field above 255 is 255
        {"1..3.4", "1.0.3.4"},
        {"localhost", "0.0.0.0"},  // no address: blank
        {"1.2.3.4.5", "0.0.0.0"},
        {"-1.2.3.4", "0.0.0.0"},
    };
    TemplateWidget page(TemplateId::Network);
    ControlAccess& controls = page.controls();
    const int address = id(NetworkId::SubnetMask);
    for (const Case& c : cases) {
        controls.setText(address, "9.9.9.9");
        controls.setText(address, c.set);
        EXPECT_EQ(controls.text(address), c.read) << c.set;
    }
    auto* edit = page.controlAs<IpAddressEdit>(NetworkId::SubnetMask);
    edit->clear();
    // A blank field reads as zeros, so isBlank() is asked as well to show that it is empty.
    EXPECT_TRUE(edit->isBlank());
    EXPECT_EQ(edit->address(), "0.0.0.0");
}

// Typed input is judged more strictly than text that is set: 256 is refused here, while setText()
// turns 300 into 255. QLineEdit turns down a keystroke whose result is Invalid, so unfinished
// addresses have to be Intermediate or they could not be typed.
TEST(IpAddress, TypingAcceptsOnlyFourFieldsOf0To255) {
    IpAddressEdit edit;
    const QValidator* validator = edit.validator();
    ASSERT_NE(validator, nullptr);
    struct Case {
        QString text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"192.168.3.121", QValidator::Acceptable},
        {"192.168.", QValidator::Intermediate},
        {"", QValidator::Intermediate},
        {"256", QValidator::Invalid},
        {"1.2.3.4.", QValidator::Invalid},
        {"1.a", QValidator::Invalid},
        {"1234", QValidator::Invalid},
        {"0.0.0.0", QValidator::Acceptable},
    };
    for (const Case& c : cases) {
        // validate() takes the text and the cursor position by non-const reference and may change
        // them, so it works on copies. The cursor stands at the end, as after typing the last
        // character.
        QString text = c.text;
        int pos = static_cast<int>(text.size());
        EXPECT_EQ(validator->validate(text, pos), c.state) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace ostrel
