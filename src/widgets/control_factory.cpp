/*
 * Turns one template control into a widget in two stages. createWidget picks the widget class by
 * kind and applies the styles that belong to that class, then createControl adds what does not
 * depend on the kind: object name, id property, and the checked, disabled and hidden states.
 * Static texts go through setStaticText, which keeps the text as given in a property beside the
 * one displayed, so that staticText can hand it back with its mnemonic marks.
 */
#include "control_factory.h"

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
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include "artwork.h"
#include "ip_address_edit.h"
#include "mnemonic_text.h"
#include "tab_control.h"

namespace ostrel {

namespace {

constexpr int kIconSize = 32;
constexpr int kTrackbarPage = 20;

// A string_view need not end in a zero, so the length goes along with the pointer; the bytes are
// read as UTF-8.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* createPushButton(const ControlTemplate& control, QWidget* parent) {
    auto* button = new QPushButton(toQString(control.text), parent);
    // Return never presses a button by itself: the dialogs decide what Return does.
    button->setAutoDefault(false);
    button->setDefault(false);
    // With Qt's own default flag off, this property is the record of which button the template
    // names as default. Ordinary push buttons carry it too, set to false.
    button->setProperty(kDefaultButtonProperty, control.kind == ControlKind::DefaultPushButton);
    return button;
}

QWidget* createEdit(const ControlTemplate& control, QWidget* parent) {
    auto* edit = new QLineEdit(toQString(control.text), parent);
    if (control.has(kCentered)) {
        edit->setAlignment(Qt::AlignCenter);
    }
    edit->setReadOnly(control.has(kReadOnly));
    if (control.has(kPassword)) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QWidget* createStaticText(const ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text keeps QLabel from detecting markup, so angle brackets in a template text show as
    // they are.
    label->setTextFormat(Qt::PlainText);
    if (control.has(kCentered)) {
        label->setAlignment(Qt::AlignCenter);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Only texts that are not centred wrap at the label's width.
        label->setWordWrap(true);
    }
    if (control.has(kBorder)) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(1);
    }
    // Set through setStaticText, not the QLabel constructor, so that the raw text property exists
    // from the start.
    setStaticText(label, toQString(control.text));
    return label;
}

QWidget* createDropDownList(const ControlTemplate& control, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (std::string_view item : control.items) {
        combo->addItem(toQString(item));
    }
    // A list starts without a selection until its page selects one.
    combo->setCurrentIndex(-1);
    return combo;
}

QWidget* createListBox(const ControlTemplate& control, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without kVScroll no bar appears, even when the items overflow the list.
    list->setVerticalScrollBarPolicy(control.has(kVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    for (std::string_view item : control.items) {
        list->addItem(toQString(item));
    }
    list->setSortingEnabled(control.has(kSorted));
    return list;
}

// Sets behaviour only; rows and columns are left to the code that fills the table. One whole row
// is selected at a time, and no click or key opens a cell editor.
QWidget* createListView(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    table->setWordWrap(false);
    return table;
}

QWidget* createProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QWidget* createTrackbar(const ControlTemplate& control, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // Set explicitly because QSlider's own default range ends at 99.
    slider->setRange(0, 100);
    slider->setValue(0);
    slider->setSingleStep(1);
    slider->setPageStep(kTrackbarPage);
    slider->setTickPosition(control.has(kNoTicks) ? QSlider::NoTicks : QSlider::TicksBelow);
    return slider;
}

QWidget* createStaticIcon(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(applicationIcon().pixmap(kIconSize, kIconSize));
    // The fixed size holds against later placement: a new geometry can move the label but not
    // stretch it.
    label->setFixedSize(kIconSize, kIconSize);
    return label;
}

// Text, items and styles that a kind has no use for are dropped silently; a spin box, for example,
// ignores its text.
QWidget* createWidget(const ControlTemplate& control, QWidget* parent) {
    switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            return createPushButton(control, parent);
        case ControlKind::CheckBox:
            return new QCheckBox(toQString(control.text), parent);
        case ControlKind::RadioButton:
            return new QRadioButton(toQString(control.text), parent);
        case ControlKind::Edit:
            return createEdit(control, parent);
        case ControlKind::StaticText:
            return createStaticText(control, parent);
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(toQString(control.text), parent);
            // A group box only frames other controls: the mouse over it belongs to the dialog beneath.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
        case ControlKind::DropDownList:
            return createDropDownList(control, parent);
        case ControlKind::ListBox:
            return createListBox(control, parent);
        case ControlKind::ListView:
            return createListView(parent);
        case ControlKind::TabControl:
            return new TabControl(parent);
        case ControlKind::ProgressBar:
            return createProgressBar(parent);
        case ControlKind::Trackbar:
            return createTrackbar(control, parent);
        case ControlKind::IpAddress:
            return new IpAddressEdit(parent);
        case ControlKind::StaticFrame: {
            auto* frame = new QFrame(parent);
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            return frame;
        }
        case ControlKind::StaticIcon:
            return createStaticIcon(parent);
        case ControlKind::SpinBox: {
            auto* box = new QSpinBox(parent);
            // Holding an arrow speeds up the stepping. The range stays at QSpinBox's default of 0
            // to 99 here.
            box->setAccelerated(true);
            return box;
        }
    }
    // A kind value without a case ends up here. The plain widget still gets its id and states, so
    // createControl has something to work on and does not return null.
    return new QWidget(parent);
}

}  // namespace

QWidget* createControl(const ControlTemplate& control, QWidget* parent) {
    QWidget* widget = createWidget(control, parent);
    // Name and property carry the same id: control 1001 is called "id1001" and has 1001 as its
    // property.
    widget->setObjectName(QStringLiteral("id%1").arg(control.id));
    widget->setProperty(kTemplateIdProperty, control.id);
    if (control.has(kChecked)) {
        // The cast picks out push buttons, check boxes and radio buttons; on other widgets
        // kChecked has no effect. setCheckable has to come first, because a push button is not
        // checkable by default and ignores setChecked until it is.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setCheckable(true);
            button->setChecked(true);
        }
    }
    if (control.has(kDisabled)) {
        widget->setEnabled(false);
    }
    if (control.has(kHidden)) {
        // An explicit hide outlasts the showing of the parent; without it the child would appear
        // together with its dialog.
        widget->hide();
    }
    return widget;
}

// Property and label text are changed together because staticText compares them. A null pointer or
// a widget that is not a QLabel is left alone.
void setStaticText(QWidget* label, const QString& text) {
    auto* shown = qobject_cast<QLabel*>(label);
    if (shown == nullptr) {
        return;
    }
    shown->setProperty(kRawTextProperty, text);
    shown->setText(mnemonicDisplayText(text));
}

QString staticText(const QWidget* label) {
    const auto* shown = qobject_cast<const QLabel*>(label);
    if (shown == nullptr) {
        return {};
    }
    // Someone may have set the label's text directly; then that text is the truth.
    const QString raw = shown->property(kRawTextProperty).toString();
    // The raw text counts only while it still explains what the label shows. With raw "&Gain" and
    // "Gain" on the label, "&Gain" is returned; after a direct setText("Ready") the two no longer
    // match and "Ready" is returned.
    return mnemonicDisplayText(raw) == shown->text() ? raw : shown->text();
}

}  // namespace ostrel
