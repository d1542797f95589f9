/*
 * Builds one widget per template control and derives position, stacking and radio grouping from
 * that same template. Both constructors end in build(), which settles font and base units first,
 * then creates and places the controls, and finally groups the radio buttons and sizes the whole
 * widget. Later lookups use one index for both widgets_ and dialog_.controls, so the two must stay
 * parallel.
 */
#include "template_widget.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

#include "control_factory.h"
#include "widget_controls.h"

namespace ostrel {

namespace {
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

TemplateWidget::TemplateWidget(const DialogTemplate& dialog, QWidget* parent)
    : QWidget(parent), dialog_(dialog), controls_(std::make_unique<WidgetControls>(*this)) {
    build();
}

TemplateWidget::TemplateWidget(TemplateId templateId, QWidget* parent)
    : TemplateWidget(ostrel::dialogTemplate(templateId), parent) {}

// Defined here because the header only forward-declares WidgetControls, and the unique_ptr needs
// the complete type to delete it.
TemplateWidget::~TemplateWidget() = default;

void TemplateWidget::build() {
    setObjectName(QStringLiteral("template%1").arg(dialog_.id));
    // The font must be set before units_ is measured from it; toPixels() and the final resize both
    // convert with units_.
    setFont(dialogFont(dialog_));
    units_ = ostrel::baseUnits(font());
    if (!dialog_.isChild()) {
        setWindowTitle(toQString(dialog_.caption));
    }

    widgets_.reserve(dialog_.controls.size());
    for (const ControlTemplate& control : dialog_.controls) {
        QWidget* widget = createControl(control, this);
        QRect place = toPixels(control.rect);
        if (control.kind == ControlKind::DropDownList) {
            // The template height is kept as a property, while the widget takes its own hint: 100
            // converted pixels with a hint of 24 give a widget 24 high and a property of 100.
            widget->setProperty(kDropHeightProperty, place.height());
            place.setHeight(widget->sizeHint().height());
        } else if (control.kind == ControlKind::StaticIcon) {
            place.setSize(widget->size());
        }
        widget->setGeometry(place);
        widgets_.emplace_back(widget);
    }
    // Group boxes frame the controls from behind; they are no parents of them.
    for (const QPointer<QWidget>& widget : widgets_) {
        if (qobject_cast<QGroupBox*>(widget.data()) != nullptr) {
            widget->lower();
        }
    }
    groupRadioButtons();
    resize(dialogPixelSize(dialog_, units_));
}

void TemplateWidget::groupRadioButtons() {
    QButtonGroup* group = nullptr;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const ControlTemplate& control = dialog_.controls[i];
        auto* radio = qobject_cast<QRadioButton*>(widgets_[i].data());
        if (radio == nullptr) {
            // A control that is no radio button closes the open group only when it carries
            // kGroupStart, so a plain label between two radios does not split them.
            if (control.has(kGroupStart)) {
                group = nullptr;
            }
            continue;
        }
        if (group == nullptr || control.has(kGroupStart)) {
            group = new QButtonGroup(this);
            group->setExclusive(true);
        }
        group->addButton(radio, control.id);
    }
}

QWidget* TemplateWidget::control(int controlId) const {
    if (controlId == kNoControlId) {
        return nullptr;
    }
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        if (dialog_.controls[i].id == controlId) {
            return widgets_[i].data();
        }
    }
    return nullptr;
}

QWidget* TemplateWidget::widgetAt(std::size_t templateIndex) const {
    return templateIndex < widgets_.size() ? widgets_[templateIndex].data() : nullptr;
}

QButtonGroup* TemplateWidget::radioGroup(int controlId) const {
    auto* radio = qobject_cast<QRadioButton*>(control(controlId));
    return radio != nullptr ? radio->group() : nullptr;
}

ControlAccess& TemplateWidget::controls() {
    return *controls_;
}

}  // namespace ostrel
