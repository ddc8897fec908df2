#pragma once

#include "InputIdleTime.h"

typedef struct _XDisplay Display;

namespace vrell {

// The X server's idle counter (MIT-SCREEN-SAVER), which every key, button
// and pointer event resets.
class X11InputIdleTime final : public InputIdleTime {
public:
    X11InputIdleTime() = default;
    ~X11InputIdleTime() override;
    X11InputIdleTime(const X11InputIdleTime &) = delete;
    X11InputIdleTime &operator=(const X11InputIdleTime &) = delete;

    double secondsSinceLastInput() const override;

private:
    Display *display() const;

    mutable Display *m_display = nullptr;
};

} // namespace vrell
