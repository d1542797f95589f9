/*
 * Strips mnemonic marks in a single pass: "Save && E&xit" becomes "Save & Exit", and a lone "&" at
 * the end disappears.
 */
#include "mnemonic_text.h"

namespace ostrel {

QString mnemonicDisplayText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                shown += u'&';
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

}  // namespace ostrel
