#pragma once
// A dialog template turned into widgets: the controls are children of this
// widget at their converted places, in their initial state.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <type_traits>
#include <vector>

#include "control_access.h"
#include "dialog_template.h"
#include "dialog_units.h"

class QButtonGroup;

namespace ostrel {

class WidgetControls;

// The template must outlive the widget (the templates of dialogTemplate() always do).
class TemplateWidget : public QWidget {
    Q_OBJECT
public:
    explicit TemplateWidget(const DialogTemplate& dialog, QWidget* parent = nullptr);
    explicit TemplateWidget(TemplateId templateId, QWidget* parent = nullptr);
    ~TemplateWidget() override;

    const DialogTemplate& dialogTemplate() const { return dialog_; }
    BaseUnits baseUnits() const { return units_; }
    QRect toPixels(const DluRect& rect) const { return dluToPixels(rect, units_); }

    // First control with that id; nullptr if none (and for kNoControlId).
    QWidget* control(int controlId) const;
    template <class E>
    requires std::is_enum_v<E> QWidget* control(E controlId) const { return control(id(controlId)); }
    template <class T>
    T* controlAs(int controlId) const {
        return qobject_cast<T*>(control(controlId));
    }
    template <class T, class E>
    requires std::is_enum_v<E> T* controlAs(E controlId) const { return controlAs<T>(id(controlId)); }

    // The widget of the template's control at that position, unnamed ones included.
    QWidget* widgetAt(std::size_t templateIndex) const;
    std::size_t widgetCount() const { return widgets_.size(); }

    // The radio group a radio button belongs to; nullptr for other controls.
    QButtonGroup* radioGroup(int controlId) const;

    ControlAccess& controls();

private:
    void build();
    void groupRadioButtons();

    const DialogTemplate& dialog_;
    BaseUnits units_;
    std::vector<QPointer<QWidget>> widgets_;  // same order as dialog_.controls
    std::unique_ptr<WidgetControls> controls_;
};

}  // namespace ostrel
