#pragma once

#include <QByteArray>
#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace vrell::XkbKeymap {

struct ContextRelease {
    void operator()(xkb_context *context) const;
};
struct KeymapRelease {
    void operator()(xkb_keymap *keymap) const;
};
struct StateRelease {
    void operator()(xkb_state *state) const;
};
using Context = std::unique_ptr<xkb_context, ContextRelease>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapRelease>;
using State = std::unique_ptr<xkb_state, StateRelease>;

Context newContext();
// The keymap given in xkb's text format (as a Wayland compositor hands it
// out); when there is none, or it does not compile, xkb's default one.
Keymap compile(xkb_context *context, const QByteArray &text);
Keymap defaults(xkb_context *context);

} // namespace vrell::XkbKeymap
