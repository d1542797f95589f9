#pragma once
// Holds a register field's edit to what the field can hold while the operator
// types (checkTypedField). Text the program writes is shown as it is and
// counts as the field's last good value; an edit left blank or below its
// minimum gets that value back when the operator leaves it, so a command never
// reads an empty field.
#include <QPointer>
#include <QString>
#include <QValidator>

#include "field_limits.h"

class QLineEdit;

namespace ostrel {
class TemplateWidget;
}

namespace ostrel::registers {

class RegisterFieldValidator final : public QValidator {
    Q_OBJECT
public:
    // Installs itself on the edit, which owns it.
    RegisterFieldValidator(TypedFieldRange range, QLineEdit* edit);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    const QString& lastGoodText() const { return lastGood_; }

private:
    void textChanged(const QString& text);

    TypedFieldRange range_;
    QPointer<QLineEdit> edit_;
    QString lastGood_;
};

// A validator on every register field edit of a page built from the Setting template.
void installRegisterFieldValidators(TemplateWidget& page);

}  // namespace ostrel::registers
