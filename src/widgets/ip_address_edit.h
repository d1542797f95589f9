#pragma once
// An edit for an IPv4 address: four fields of 0..255 separated by dots.
#include <QLineEdit>
#include <QString>
#include <array>
#include <optional>

namespace ostrel {

class IpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    // A field that is empty reads as 0.
    using Fields = std::array<std::optional<int>, 4>;

    explicit IpAddressEdit(QWidget* parent = nullptr);

    // "a.b.c.d"; empty fields read as 0, so a blank control reads "0.0.0.0".
    QString address() const;
    // Shows text that parses as an address in its dotted form; anything else
    // leaves the control blank. Fields above 255 become 255.
    void setAddress(const QString& text);
    bool isBlank() const;

    // Up to four dot-separated fields of digits; nullopt when the text is no address.
    static std::optional<Fields> parse(const QString& text);
    static QString format(const Fields& fields);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace ostrel
