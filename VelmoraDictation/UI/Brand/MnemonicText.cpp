/*
 * Doubles each ampersand, so "Save & Quit" becomes "Save && Quit".
 */
#include "MnemonicText.h"

namespace vrell::MnemonicText {

QString literal(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace vrell::MnemonicText
