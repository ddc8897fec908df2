#include "Platform/NativeKeyCodes.h"

#include "MacKeyCodes.h"

#include <limits>

namespace vrell::NativeKeyCodes {

// Under X11 the native scan code is the X11 keycode.
std::optional<quint16> macKeyCode(quint32 nativeScanCode)
{
    if (nativeScanCode == 0 || nativeScanCode > std::numeric_limits<quint8>::max())
        return std::nullopt;
    return MacKeyCodes::fromX11(static_cast<quint8>(nativeScanCode));
}

} // namespace vrell::NativeKeyCodes
