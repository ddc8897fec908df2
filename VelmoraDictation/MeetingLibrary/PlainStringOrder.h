#pragma once

#include "TextUtilities.h"

namespace vrell::PlainStringOrder {

// Case-sensitive and not locale-aware: the code points of the canonically
// composed texts, so that the picker lists read the same on every machine.
inline int compare(const QString &a, const QString &b)
{
    return Text::compareCodePoints(Text::nfc(a), Text::nfc(b));
}

} // namespace vrell::PlainStringOrder
