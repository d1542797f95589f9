/*
 * Gives id-based access to the widgets of a dialog, whatever their Qt class. A call resolves its
 * id through find(), then tries qobject_cast against the classes the operation supports; a null
 * widget fails every cast and ends in the same fallback as an unsupported class. Changes travel
 * the other way: connectChanges() ties Qt signals to a lambda that passes the control's id to the
 * current listener. Ranges should be set before values, because values are limited to the range in
 * force at that moment.
 */
#include "widget_controls.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>

#include "control_factory.h"
#include "ip_address_edit.h"
#include "tab_control.h"
#include "template_widget.h"

namespace ostrel {

namespace {

std::string toStd(const QString& text) {
    return text.toStdString();
}
QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

// Reads the selection, not the current row, which Qt tracks separately. A selected table row
// yields one index per selected cell, all with the same row, so the first is enough; with several
// rows selected the result is whichever index Qt lists first.
int selectedRow(const QAbstractItemView* view) {
    const QModelIndexList rows =
        view->selectionModel() != nullptr ? view->selectionModel()->selectedIndexes() : QModelIndexList{};
    return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace

QWidget* WidgetControls::find(int id) const {
    return dialog_.control(id);
}

// Also turns false once the widget itself has been deleted, since the dialog keeps its widgets in
// QPointers.
bool WidgetControls::has(int id) const {
    return find(id) != nullptr;
}

std::string WidgetControls::text(int id) const {
    QWidget* widget = find(id);
    if (auto* address = qobject_cast<IpAddressEdit*>(widget)) {
        return toStd(address->address());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return toStd(edit->text());
    }
    if (qobject_cast<QLabel*>(widget) != nullptr) {
        return toStd(staticText(widget));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return toStd(button->text());
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return toStd(group->title());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return toStd(combo->currentText());
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // A list answers with the text of its selected row, matching the combo box above; without
        // a selection the text is empty.
        const int row = selectedRow(list);
        return row >= 0 ? toStd(list->item(row)->text()) : std::string{};
    }
    return {};
}

void WidgetControls::setText(int id, const std::string& text) {
    QWidget* widget = find(id);
    if (auto* address = qobject_cast<IpAddressEdit*>(widget)) {
        address->setAddress(toQt(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(toQt(text));
    } else if (qobject_cast<QLabel*>(widget) != nullptr) {
        setStaticText(widget, toQt(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(toQt(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(toQt(text));
    }
    // A drop-down list's text is its selection; setting it has no meaning.
}

int WidgetControls::selectedIndex(int id) const {
    QWidget* widget = find(id);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentIndex();
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        return selectedRow(view);
    }
    if (auto* tabs = qobject_cast<TabControl*>(widget)) {
        return tabs->currentIndex();
    }
    return -1;
}

void WidgetControls::setSelectedIndex(int id, int index) {
    QWidget* widget = find(id);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // An index outside the items clears the selection: with 3 items, 2 selects the last, while
        // 3 or -5 becomes -1.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        if (index >= 0 && index < list->count()) {
            list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        } else {
            // selectedIndex() reads the selection, but the current row is separate state in Qt, so
            // both are reset.
            list->clearSelection();
            list->setCurrentRow(-1);
        }
    } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        if (index >= 0 && index < table->rowCount()) {
            table->selectRow(index);
        } else {
            table->clearSelection();
        }
    } else if (auto* tabs = qobject_cast<TabControl*>(widget)) {
        // A tab control always has a selected tab.
        if (index >= 0 && index < tabs->count()) {
            tabs->setCurrentIndex(index);
        }
    }
}

int WidgetControls::itemCount(int id) const {
    QWidget* widget = find(id);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->count();
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        return list->count();
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        return table->rowCount();
    }
    if (auto* tabs = qobject_cast<TabControl*>(widget)) {
        return tabs->count();
    }
    return 0;
}

std::string WidgetControls::itemText(int id, int index) const {
    QWidget* widget = find(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // No range check is needed here, since QListWidget::item() returns null for a row that
        // does not exist.
        const QListWidgetItem* item = list->item(index);
        return item != nullptr ? toStd(item->text()) : std::string{};
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return index >= 0 && index < combo->count() ? toStd(combo->itemText(index)) : std::string{};
    }
    return {};
}

void WidgetControls::insertItem(int id, int index, const std::string& text) {
    QWidget* widget = find(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // An index outside the existing items appends. With 3 items, index 1 inserts before the
        // second, while -1, 3 and 9 all insert at position 3.
        list->insertItem(index >= 0 && index < list->count() ? index : list->count(), toQt(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->insertItem(index >= 0 && index < combo->count() ? index : combo->count(), toQt(text));
    }
}

void WidgetControls::removeItem(int id, int index) {
    QWidget* widget = find(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        if (index >= 0 && index < list->count()) {
            // takeItem() only detaches the item and hands its ownership to the caller, so without
            // the delete it would leak.
            delete list->takeItem(index);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (index >= 0 && index < combo->count()) {
            combo->removeItem(index);
        }
    }
}

bool WidgetControls::isChecked(int id) const {
    QWidget* widget = find(id);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // Compares the state instead of asking isChecked(), which is also true for a partially
        // checked box; here partial counts as not checked.
        return box->checkState() == Qt::Checked;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->isCheckable() && button->isChecked();
    }
    return false;
}

void WidgetControls::setChecked(int id, bool checked) {
    QWidget* widget = find(id);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return;
    }
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button == nullptr || !button->isCheckable()) {
        return;
    }
    QButtonGroup* group = button->group();
    // The direct path covers checking, where an exclusive group unchecks the former button by
    // itself, and clearing a button that no exclusive group holds. Only clearing inside an
    // exclusive group needs the detour below.
    if (checked || group == nullptr || !group->exclusive()) {
        const bool autoExclusive = button->autoExclusive();
        if (!checked) {
            button->setAutoExclusive(false);  // an exclusive radio cannot be cleared otherwise
        }
        button->setChecked(checked);
        button->setAutoExclusive(autoExclusive);
        return;
    }
    // Clearing the checked radio of an exclusive group leaves the group with none checked.
    group->setExclusive(false);
    // Qt refuses to uncheck the checked button of an exclusive group, so this must run while
    // exclusivity is off. The button's own autoExclusive flag has no effect while it belongs to a
    // group and can stay as it is.
    button->setChecked(false);
    // Restored at once, so that the next radio chosen again unchecks the others.
    group->setExclusive(true);
}

// The fallback 0 looks the same as a real value of 0; a caller that must tell them apart has to
// ask has() first, and know the control's type.
int WidgetControls::value(int id) const {
    QWidget* widget = find(id);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        return bar->value();
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        return slider->value();
    }
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        return box->value();
    }
    return 0;
}

void WidgetControls::setValue(int id, int value) {
    QWidget* widget = find(id);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        // A progress bar repaints at once on every visible step, and a frame's progress comes faster than that
        // takes: the bar is only marked for the window's next paint, so the complete frame never waits behind it.
        bar->setUpdatesEnabled(false);
        // QProgressBar ignores a value outside its range, so without the clamp the bar would keep
        // its old position: 120 on a range of 0 to 100 shows 100.
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
        bar->setUpdatesEnabled(true);  // schedules the paint
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        // Sliders and spin boxes limit the value to their range themselves. If it really changes
        // they emit valueChanged, so a registered listener hears of values set here too.
        slider->setValue(value);
    } else if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        box->setValue(value);
    }
}

// Call this before setValue(). On a range of 0 to 100, setting 500 stores 100, and widening the
// range to 1000 afterwards leaves it at 100. Narrowing can move the value of a slider or spin box
// and so notify the listener.
void WidgetControls::setRange(int id, int minimum, int maximum) {
    QWidget* widget = find(id);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        bar->setRange(minimum, maximum);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        slider->setRange(minimum, maximum);
    } else if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        box->setRange(minimum, maximum);
    }
}

int WidgetControls::minimum(int id) const {
    QWidget* widget = find(id);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        return bar->minimum();
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        return slider->minimum();
    }
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        return box->minimum();
    }
    return 0;
}

int WidgetControls::maximum(int id) const {
    QWidget* widget = find(id);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        return bar->maximum();
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        return slider->maximum();
    }
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        return box->maximum();
    }
    return 0;
}

void WidgetControls::setPageSize(int id, int size) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(find(id))) {
        slider->setPageStep(size);
    }
}

int WidgetControls::pageSize(int id) const {
    auto* slider = qobject_cast<QAbstractSlider*>(find(id));
    return slider != nullptr ? slider->pageStep() : 0;
}

void WidgetControls::setTickFrequency(int id, int frequency) {
    // The cast is to QSlider, not QAbstractSlider as for the page size, because tick marks belong
    // to QSlider; a scroll bar is left alone.
    if (auto* slider = qobject_cast<QSlider*>(find(id))) {
        slider->setTickInterval(frequency);
    }
}

int WidgetControls::tickFrequency(int id) const {
    auto* slider = qobject_cast<QSlider*>(find(id));
    return slider != nullptr ? slider->tickInterval() : 0;
}

bool WidgetControls::isEnabled(int id) const {
    QWidget* widget = find(id);
    // WA_Disabled also follows a disabled parent; the explicit flag is the control's own.
    return widget != nullptr && !widget->testAttribute(Qt::WA_ForceDisabled);
}

void WidgetControls::setEnabled(int id, bool enabled) {
    // Enabling a control inside a disabled parent only drops its own disabled mark: isEnabled()
    // then answers true although the widget still takes no input.
    if (QWidget* widget = find(id)) {
        widget->setEnabled(enabled);
    }
}

bool WidgetControls::isVisible(int id) const {
    QWidget* widget = find(id);
    // isHidden() reports the control's own state, so a control on a dialog that is not shown yet
    // still counts as visible; QWidget::isVisible() would say false there.
    return widget != nullptr && !widget->isHidden();
}

void WidgetControls::setVisible(int id, bool visible) {
    if (QWidget* widget = find(id)) {
        widget->setVisible(visible);
    }
}

void WidgetControls::setChangeListener(ControlChangeListener* listener) {
    listener_ = listener;
    // The signals are connected once, when the first listener arrives. A later listener only
    // replaces the pointer; connecting again would report each change twice. Passing null silences
    // the notices but keeps the connections.
    if (listener_ != nullptr && !connected_) {
        connectChanges();
        connected_ = true;
    }
}

void WidgetControls::connectChanges() {
    // Widget and template entry share an index, which is how a widget gets its id here. Controls
    // without an id are skipped, as the listener could not tell them apart.
    const auto& templates = dialog_.dialogTemplate().controls;
    for (std::size_t index = 0; index < dialog_.widgetCount() && index < templates.size(); ++index) {
        QWidget* widget = dialog_.widgetAt(index);
        const int id = templates[index].id;
        if (widget == nullptr || id == kNoControlId) {
            continue;
        }
        // Captures this instead of the listener, so listener_ is read when the signal fires and a
        // replaced or removed listener takes effect immediately.
        auto tell = [this, id] {
            if (listener_ != nullptr) {
                listener_->controlChanged(id);
            }
        };
        if (qobject_cast<IpAddressEdit*>(widget) != nullptr) {
            continue;  // no register field or setting is an address
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // The widget is also the context object, so Qt drops the connection when the widget is
            // destroyed. textChanged fires for setText() as well as for typing, so a listener that
            // writes a different text back is called again.
            QObject::connect(edit, &QLineEdit::textChanged, edit, tell);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, tell);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && button->isCheckable()) {
            // Choosing another radio of an exclusive group toggles two buttons, so the listener is
            // called twice: for the one switched on and for the one switched off.
            QObject::connect(button, &QAbstractButton::toggled, button, tell);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            QObject::connect(slider, &QAbstractSlider::valueChanged, slider, tell);
        } else if (auto* box = qobject_cast<QSpinBox*>(widget)) {
            QObject::connect(box, &QSpinBox::valueChanged, box, tell);
        }
    }
}

}  // namespace ostrel
