/*
 * Builds dialogs from their templates and compares the widgets with the control data they were
 * made from. A parameterized suite runs the general checks over seven templates: class, place,
 * flags, items and stacking order. It takes its expected values from dialogTemplate() and
 * toPixels(), so no pixel positions are written down and a changed template needs no change here.
 * The other tests look at single dialogs for what the general loop cannot express: lookup by id,
 * radio groups, start values of lists and bars, ampersands in texts, and the signals and stacking
 * of the tab control.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <memory>
#include <string>

#include "control_factory.h"
#include "ip_address_edit.h"
#include "tab_control.h"
#include "template_widget.h"

namespace ostrel {
namespace {

// Pairs a control kind with the Qt class that must stand for it. The switch has no default label,
// so a compiler that warns about unhandled enumerators points here when a kind is added; until it
// gets a case, such a kind ends at the final false and fails the test.
bool hasExpectedClass(ControlKind kind, QWidget* widget) {
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            return qobject_cast<QPushButton*>(widget) != nullptr;
        case ControlKind::CheckBox:
            return qobject_cast<QCheckBox*>(widget) != nullptr;
        case ControlKind::RadioButton:
            return qobject_cast<QRadioButton*>(widget) != nullptr;
        case ControlKind::Edit:
            // qobject_cast also accepts derived classes, so the cast to QLineEdit is not enough to
            // tell a plain edit from an address field.
            return qobject_cast<QLineEdit*>(widget) != nullptr && qobject_cast<IpAddressEdit*>(widget) == nullptr;
        case ControlKind::StaticText:
        case ControlKind::StaticIcon:
            return qobject_cast<QLabel*>(widget) != nullptr;
        case ControlKind::GroupBox:
            return qobject_cast<QGroupBox*>(widget) != nullptr;
        case ControlKind::DropDownList:
            return qobject_cast<QComboBox*>(widget) != nullptr;
        case ControlKind::ListBox:
            return qobject_cast<QListWidget*>(widget) != nullptr;
        case ControlKind::ListView:
            return qobject_cast<QTableWidget*>(widget) != nullptr;
        case ControlKind::TabControl:
            return qobject_cast<TabControl*>(widget) != nullptr;
        case ControlKind::ProgressBar:
            return qobject_cast<QProgressBar*>(widget) != nullptr;
        case ControlKind::Trackbar:
            return qobject_cast<QSlider*>(widget) != nullptr;
        case ControlKind::IpAddress:
            return qobject_cast<IpAddressEdit*>(widget) != nullptr;
        case ControlKind::StaticFrame:
            return qobject_cast<QFrame*>(widget) != nullptr;
        case ControlKind::SpinBox:
            return qobject_cast<QSpinBox*>(widget) != nullptr;
    }
    return false;
}

class EveryTemplate : public testing::TestWithParam<TemplateId> {};

// Walks controls and widgets in step: widget i must be the one made from control i. The trace
// gives the id and the index because unnamed controls share one id and could not be told apart by
// it.
TEST_P(EveryTemplate, ControlsSitAtTheirConvertedPlacesInTheirInitialState) {
    TemplateWidget dialog(GetParam());
    const DialogTemplate& data = dialog.dialogTemplate();
    // The loop below pairs the two lists by index, so a different count ends the test here.
    ASSERT_EQ(dialog.widgetCount(), data.controls.size());
    EXPECT_EQ(dialog.size(), dialogPixelSize(data, dialog.baseUnits()));
    EXPECT_EQ(dialog.baseUnits(), baseUnits(dialog.font()));
    dialog.show();  // visibility must survive showing the dialog

    for (std::size_t i = 0; i < data.controls.size(); ++i) {
        const ControlTemplate& control = data.controls[i];
        QWidget* widget = dialog.widgetAt(i);
        SCOPED_TRACE(testing::Message() << "control " << control.id << " at " << i);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &dialog);
        EXPECT_TRUE(hasExpectedClass(control.kind, widget));
        EXPECT_EQ(widget->objectName(), QStringLiteral("id%1").arg(control.id));
        EXPECT_EQ(widget->property(kTemplateIdProperty).toInt(), control.id);
        // isHidden() is the widget's own flag. show() on the dialog also shows the children that
        // were not hidden explicitly, so a hidden control has to carry that flag to stay away.
        EXPECT_EQ(widget->isHidden(), control.has(kHidden));
        // Asked relative to the dialog, so the state of the dialog itself does not enter into the
        // answer.
        EXPECT_EQ(widget->isEnabledTo(&dialog), !control.has(kDisabled));

        const QRect expected = dialog.toPixels(control.rect);
        // The height in a drop-down's template rectangle is not the height of the closed box. It
        // is expected in kDropHeightProperty, and the geometry is compared by corner and width
        // alone.
        if (control.kind == ControlKind::DropDownList) {
            EXPECT_EQ(widget->pos(), expected.topLeft());
            EXPECT_EQ(widget->width(), expected.width());
            EXPECT_EQ(widget->property(kDropHeightProperty).toInt(), expected.height());
        } else if (control.kind == ControlKind::StaticIcon) {
            // An icon keeps its template corner but measures 32 x 32 pixels whatever size the
            // template gives.
            EXPECT_EQ(widget->geometry(), QRect(expected.topLeft(), QSize(32, 32)));
        } else {
            EXPECT_EQ(widget->geometry(), expected);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->isChecked(), control.has(kChecked));
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Qt's own default-button handling must be off even for the template's default button;
            // which button that is can be read from the property instead.
            EXPECT_FALSE(button->autoDefault());
            EXPECT_FALSE(button->isDefault());
            EXPECT_EQ(button->property(kDefaultButtonProperty).toBool(),
                      control.kind == ControlKind::DefaultPushButton);
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // The loop indexes control.items by the combo's count, so the two must agree before it
            // starts.
            ASSERT_EQ(combo->count(), static_cast<int>(control.items.size()));
            for (int item = 0; item < combo->count(); ++item) {
                EXPECT_EQ(combo->itemText(item).toStdString(), control.items[static_cast<std::size_t>(item)]);
            }
            // A QComboBox normally selects the first item added to an empty box, so -1 shows that
            // filling it left no selection behind.
            EXPECT_EQ(combo->currentIndex(), -1);
        }
        // The kind is tested besides the class to keep address fields out of these checks.
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && control.kind == ControlKind::Edit) {
            EXPECT_EQ(edit->alignment().testFlag(Qt::AlignHCenter), control.has(kCentered));
            EXPECT_EQ(edit->isReadOnly(), control.has(kReadOnly));
            EXPECT_EQ(edit->echoMode() == QLineEdit::Password, control.has(kPassword));
        }
    }
}

// A group box covers the area of the controls inside it; stacked above them it would receive their
// mouse clicks. The order group, group, edit passes, while group, edit, group fails at the last
// one.
TEST_P(EveryTemplate, GroupBoxesStayBehindEveryOtherControl) {
    TemplateWidget dialog(GetParam());
    bool otherSeen = false;
    // children() lists the widgets from the bottom of the stack to the top.
    for (QObject* child : dialog.children()) {
        if (qobject_cast<QGroupBox*>(child) != nullptr) {
            EXPECT_FALSE(otherSeen) << child->objectName().toStdString() << " lies over a control";
        } else if (qobject_cast<QWidget*>(child) != nullptr) {
            // Children that are not widgets take no part in the stacking and fall through both
            // casts.
            otherSeen = true;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Res, EveryTemplate,
                         testing::Values(TemplateId::About, TemplateId::Console, TemplateId::Acquisition,
                                         TemplateId::Calibration, TemplateId::Network, TemplateId::Setting,
                                         TemplateId::Login),
                         [](const testing::TestParamInfo<TemplateId>& info) {
                             // Parameter names must be unique and made of plain letters and
                             // digits. Using the template's number lets a failure name its
                             // template rather than a position in the list above.
                             return "Template" + std::to_string(id(info.param));
                         });

TEST(TemplateWidget, LookupById) {
    TemplateWidget page(TemplateId::Setting);
    // The enumerator and the bare number must reach the same widget. Two null results would also
    // be equal, so the next check proves that the widget exists.
    EXPECT_EQ(page.control(SettingId::Sh1), page.control(1066));
    EXPECT_NE(page.controlAs<QLineEdit>(SettingId::Sh1), nullptr);
    EXPECT_EQ(page.controlAs<QComboBox>(SettingId::Sh1), nullptr);  // wrong class
    EXPECT_NE(page.controlAs<IpAddressEdit>(SettingId::PanelAddress), nullptr);
    EXPECT_EQ(page.control(4711), nullptr);
    EXPECT_EQ(page.control(kNoControlId), nullptr);  // unnamed controls are not addressable
    EXPECT_EQ(page.widgetAt(page.widgetCount()), nullptr);
}

// The four rotation buttons share one QButtonGroup, which can be found through the id of the first
// or of a later member.
TEST(TemplateWidget, RadioButtonsFormOneExclusiveGroupPerGroupStart) {
    TemplateWidget page(TemplateId::Acquisition);
    QButtonGroup* rotation = page.radioGroup(id(AcquisitionId::Rotate0));
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(rotation->exclusive());
    EXPECT_EQ(rotation->buttons().size(), 4);
    EXPECT_EQ(page.radioGroup(id(AcquisitionId::Rotate270)), rotation);
    // QButtonGroup hands out negative ids of its own when none are given, so this match shows that
    // the buttons were added under their control ids.
    EXPECT_EQ(rotation->id(page.controlAs<QAbstractButton>(AcquisitionId::Rotate180)), id(AcquisitionId::Rotate180));
    EXPECT_EQ(page.radioGroup(id(AcquisitionId::GFilter)), nullptr);

    page.controlAs<QRadioButton>(AcquisitionId::Rotate90)->click();
    EXPECT_FALSE(page.controlAs<QRadioButton>(AcquisitionId::Rotate0)->isChecked());
    EXPECT_TRUE(page.controlAs<QRadioButton>(AcquisitionId::Rotate90)->isChecked());

    TemplateWidget login(TemplateId::Login);
    EXPECT_EQ(login.radioGroup(id(LoginId::AdministratorMode))->buttons().size(), 2);
}

TEST(TemplateWidget, ListsAndBarsStartAsThePlatformCreatesThem) {
    TemplateWidget calibration(TemplateId::Calibration);
    auto* list = calibration.controlAs<QListWidget>(CalibrationId::BrightList);
    ASSERT_NE(list, nullptr);
    // The higher name goes in first, so that row 0 can tell sorting from plain insertion order.
    list->addItem("BRIGHT_02000.raw");
    list->addItem("BRIGHT_00500.raw");
    EXPECT_EQ(list->item(0)->text(), "BRIGHT_00500.raw");  // a sorted list inserts in order
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    for (CalibrationId trackbar : {CalibrationId::BrightControl, CalibrationId::ContrastControl}) {
        auto* slider = calibration.controlAs<QSlider>(trackbar);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->minimum(), 0);
        // QSlider's own default maximum is 99, so 100 has to be set when the control is created.
        EXPECT_EQ(slider->maximum(), 100);
        EXPECT_EQ(slider->value(), 0);
        EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    }

    TemplateWidget acquisition(TemplateId::Acquisition);
    auto* progress = acquisition.controlAs<QProgressBar>(AcquisitionId::Progress);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    // A new QProgressBar has no value yet and reads -1; the control must start at 0.
    EXPECT_EQ(progress->value(), 0);
    EXPECT_FALSE(progress->isTextVisible());

    TemplateWidget console(TemplateId::Console);
    auto* log = console.controlAs<QTableWidget>(ConsoleId::EventLog);
    ASSERT_NE(log, nullptr);
    // The console is never shown here, so the header's own hidden flag is asked; isVisible() would
    // be false in either case.
    EXPECT_TRUE(log->verticalHeader()->isHidden());
    EXPECT_EQ(log->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(log->showGrid());
}

TEST(TemplateWidget, GroupTitlesAndLabelsShowDoubledAmpersandsOnce) {
    TemplateWidget page(TemplateId::Calibration);
    const ControlTemplate& first = page.dialogTemplate().controls.front();
    ASSERT_EQ(first.text, "Bright && Dark Frame");
    auto* group = qobject_cast<QGroupBox*>(page.widgetAt(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Bright && Dark Frame");  // the group box draws "&&" as "&" itself

    auto* label = page.controlAs<QLabel>(CalibrationId::BrightText);
    // A label gets the text as it should appear: "&&" becomes "&" and the single "&" is dropped,
    // which leaves the two spaces around it. staticText() still returns the text as it was set.
    setStaticText(label, "Gain && Offset & More");
    EXPECT_EQ(label->text(), "Gain & Offset  More");
    EXPECT_EQ(staticText(label), "Gain && Offset & More");
    // Setting the label directly goes past setStaticText(), and staticText() must then return the
    // new text, not the one remembered from before.
    label->setText("direct");
    EXPECT_EQ(staticText(label), "direct");
}

TEST(TabControl, OnlyTheOperatorsChoiceIsReportedAndTheStripStaysOnTop) {
    TemplateWidget console(TemplateId::Console);
    auto* tabs = console.controlAs<TabControl>(ConsoleId::Tabs);
    ASSERT_NE(tabs, nullptr);
    // The spy starts before the tabs are inserted, so the count of 0 further down also covers the
    // first tab becoming current by itself.
    QSignalSpy spy(tabs, &TabControl::selectionChanged);
    tabs->setImageList({QIcon(), QIcon()});
    EXPECT_EQ(tabs->insertTab(0, "Acquisition", 1), 0);
    EXPECT_EQ(tabs->insertTab(1, "Calibration", 3), 1);  // no such image: no icon, no failure
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(tabs->tabBar()->tabIcon(1).isNull());

    tabs->setCurrentIndex(1);
    EXPECT_EQ(spy.count(), 0);
    tabs->tabBar()->setCurrentIndex(0);  // as a click does
    // takeFirst() needs a recorded signal, hence the assertion; its first argument is the chosen
    // index.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 0);

    // A page created with the tab control as its parent would normally be stacked above the strip.
    // The last child is the topmost, so the strip must come last again. The page is destroyed
    // before the console and leaves its parent then, so it is not deleted twice.
    auto page = std::make_unique<TemplateWidget>(TemplateId::Calibration, tabs);
    EXPECT_EQ(tabs->children().last(), tabs->tabBar());
}

}  // namespace
}  // namespace ostrel
