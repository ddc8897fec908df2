/*
 * Wraps xkbcommon's reference-counted objects in owning pointers whose deleters drop one
 * reference. Keymaps are built from given text or from the library's defaults, and a null pointer
 * reports failure. A keymap holds its own reference to its context, so the two may be released in
 * either order.
 */
#include "XkbKeymap.h"

#include <xkbcommon/xkbcommon.h>

namespace vrell::XkbKeymap {

void ContextRelease::operator()(xkb_context *context) const
{
    xkb_context_unref(context);
}

void KeymapRelease::operator()(xkb_keymap *keymap) const
{
    xkb_keymap_unref(keymap);
}

void StateRelease::operator()(xkb_state *state) const
{
    xkb_state_unref(state);
}

Context newContext()
{
    return Context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

Keymap defaults(xkb_context *context)
{
    // Null names let xkbcommon choose the rules, model and layout itself.
    return Keymap(xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

Keymap compile(xkb_context *context, const QByteArray &text)
{
    if (!text.isEmpty()) {
        Keymap given(xkb_keymap_new_from_buffer(context, text.constData(), size_t(text.size()),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (given)
            return given;
    }
    return defaults(context);
}

} // namespace vrell::XkbKeymap
