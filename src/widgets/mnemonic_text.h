#pragma once
#include <QString>

namespace ostrel {

// What a static text shows for its template text: "&&" is one "&", a single "&"
// only marks the next letter as the mnemonic and is not shown.
QString mnemonicDisplayText(const QString& text);

}  // namespace ostrel
