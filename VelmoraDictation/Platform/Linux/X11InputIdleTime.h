#pragma once

#include "Platform/InputIdleTime.h"
#include "X11Connection.h"

namespace vrell {

// The X server's idle counter (MIT-SCREEN-SAVER), which every key, button
// and pointer event resets.
class X11InputIdleTime final : public InputIdleTime {
public:
    double secondsSinceLastInput() const override;

private:
    Display *display() const;

    // Opened on first use: the session may gain its display after start-up.
    mutable X11Connection m_connection;
};

} // namespace vrell
