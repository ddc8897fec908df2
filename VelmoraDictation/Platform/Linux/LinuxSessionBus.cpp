/*
 * Settles the session bus address in the environment so that the D-Bus library never falls back to
 * launching a bus of its own. It has to run before the first connection to the session bus, since
 * it changes only what later connections read.
 */
#include "Platform/SessionBus.h"

#include <QByteArray>
#include <QtGlobal>
#include <sys/stat.h>

namespace vrell::SessionBus {

namespace {

// Cannot exist: /dev/null is no folder.
constexpr const char *unreachableAddress = "unix:path=/dev/null/no-session-bus";

bool isSocket(const QByteArray &path)
{
    struct stat status { };
    return ::stat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

void refuseAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtimeDirectory = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray sessionSocket = runtimeDirectory + "/bus";
    if (!runtimeDirectory.isEmpty() && isSocket(sessionSocket)) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sessionSocket);
        return;
    }
    // Left unset, the address would lead to autolaunch; with this one, connecting simply fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", unreachableAddress);
}

} // namespace vrell::SessionBus
