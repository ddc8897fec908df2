#pragma once

#include <QtGlobal>

namespace vrell {

// Who listens for TCP connections on the loopback address: a secret sent to
// a port must only reach a server of this user, not one another local user
// bound while ours was down.
class LoopbackListeners {
public:
    virtual ~LoopbackListeners() = default;

    // True when at least one socket accepts connections to 127.0.0.1 on
    // `port` and every such socket belongs to the user running this process.
    virtual bool ownedByCurrentUser(quint16 port) const = 0;
};

} // namespace vrell
