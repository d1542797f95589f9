#include "field_validator.h"

#include <QLineEdit>

#include "control_ids.h"
#include "template_widget.h"

namespace ostrel::registers {

RegisterFieldValidator::RegisterFieldValidator(TypedFieldRange range, QLineEdit* edit)
    : QValidator(edit), range_(range), edit_(edit), lastGood_(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, &RegisterFieldValidator::textChanged);
    edit->setValidator(this);
}

QValidator::State RegisterFieldValidator::validate(QString& input, int& /*pos*/) const {
    // The field's last good text stands as it is, also when the program wrote a value the operator could not type.
    if (input == lastGood_) {
        return Acceptable;
    }
    switch (checkTypedField(input.toStdString(), range_)) {
        case TypedFieldState::Acceptable:
            return Acceptable;
        case TypedFieldState::Intermediate:
            return Intermediate;
        case TypedFieldState::Invalid:
            break;
    }
    return Invalid;
}

void RegisterFieldValidator::fixup(QString& input) const {
    input = lastGood_;
}

void RegisterFieldValidator::textChanged(const QString& text) {
    // A text set by the program clears the edit's modified flag; the operator's own is kept once it is whole.
    if (edit_ == nullptr) {
        return;
    }
    if (!edit_->isModified() || checkTypedField(text.toStdString(), range_) == TypedFieldState::Acceptable) {
        lastGood_ = text;
    }
}

void installRegisterFieldValidators(TemplateWidget& page) {
    for (const ControlTemplate& control : page.dialogTemplate().controls) {
        const std::optional<TypedFieldRange> range = typedFieldRange(control.id);
        auto* edit = range ? page.controlAs<QLineEdit>(control.id) : nullptr;
        if (edit != nullptr) {
            new RegisterFieldValidator(*range, edit);
        }
    }
}

}  // namespace ostrel::registers
