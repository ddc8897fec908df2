#pragma once

namespace vrell::SessionBus {

// Without a session bus (a remote X display, VNC), D-Bus clients inside the
// process (the keychain, the accessibility bridge, the desktop's settings)
// would start one of their own on the display, and the bus would in turn
// start the accessibility bus and the keyring: daemons that outlive the
// process. Points the bus address at the session's bus socket when there is
// one, else at an address that leads nowhere, so that a missing bus stays a
// plain failure. Call first in main, before any other thread exists: it
// changes the environment.
void refuseAutolaunch();

} // namespace vrell::SessionBus
