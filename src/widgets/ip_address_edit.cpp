#include "ip_address_edit.h"

#include <QStringList>
#include <QValidator>
#include <algorithm>

namespace ostrel {

namespace {
constexpr int kFieldMax = 255;

// Accepts what can still become an address while the operator types.
class AddressValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override {
        const QStringList parts = input.split(u'.');
        if (parts.size() > 4) {
            return Invalid;
        }
        bool complete = parts.size() == 4;
        for (const QString& part : parts) {
            if (part.size() > 3) {
                return Invalid;
            }
            for (QChar c : part) {
                if (c < u'0' || c > u'9') {
                    return Invalid;
                }
            }
            if (part.isEmpty()) {
                complete = false;
            } else if (part.toInt() > kFieldMax) {
                return Invalid;
            }
        }
        return complete ? Acceptable : Intermediate;
    }
};
}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
    // setValidator does not take ownership; the edit owns the validator as its parent.
    setValidator(new AddressValidator(this));
    setAlignment(Qt::AlignCenter);
}

std::optional<IpAddressEdit::Fields> IpAddressEdit::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    Fields fields{};
    if (trimmed.isEmpty()) {
        return fields;
    }
    const QStringList parts = trimmed.split(u'.');
    if (parts.size() > 4) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        if (part.isEmpty()) {
            // The field stays unset, as do those after the last part: "10.1" fills only the first
            // two.
            continue;
        }
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            // The cap at 256 keeps long digit runs from overflowing: 9999 runs through 9, 99, 256
            // and 256, then is stored as 255.
            value = std::min(kFieldMax + 1, value * 10 + (c.unicode() - u'0'));
        }
        fields[static_cast<std::size_t>(i)] = std::min(value, kFieldMax);
    }
    return fields;
}

QString IpAddressEdit::format(const Fields& fields) {
    QStringList parts;
    for (const std::optional<int>& field : fields) {
        parts << QString::number(field.value_or(0));
    }
    return parts.join(u'.');
}

QString IpAddressEdit::address() const {
    const std::optional<Fields> fields = parse(text());
    return format(fields.value_or(Fields{}));
}

void IpAddressEdit::setAddress(const QString& text) {
    const std::optional<Fields> fields = parse(text);
    if (!fields || *fields == Fields{}) {
        clear();
        return;
    }
    setText(format(*fields));
}

bool IpAddressEdit::isBlank() const {
    const std::optional<Fields> fields = parse(text());
    return !fields || *fields == Fields{};
}

void IpAddressEdit::focusOutEvent(QFocusEvent* event) {
    // A partly typed address shows what it reads as once the operator leaves it.
    if (!isBlank()) {
        setText(address());
    }
    QLineEdit::focusOutEvent(event);
}

}  // namespace ostrel
