#pragma once

#include "Platform/KeyEventPoster.h"

namespace vrell {

// A key-event poster that posts nothing, for checks that must never type
// into the user's session (the self-test).
class NullKeyEventPoster final : public KeyEventPoster {
public:
    bool canPost() const override { return false; }
    bool postKeystroke(quint16, quint64) override { return false; }
    bool postText(const QString &) override { return false; }
};

} // namespace vrell
