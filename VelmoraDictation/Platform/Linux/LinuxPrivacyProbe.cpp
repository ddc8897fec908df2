#include "LinuxPrivacyProbe.h"

#include "X11Connection.h"

#include <QDBusConnection>
#include <QDBusReply>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pulse/simple.h>

namespace vrell {
namespace {

bool xTestAvailable()
{
    const X11Connection connection = X11Connection::openDefault();
    if (!connection)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(connection.display(), &eventBase, &errorBase, &major, &minor);
}

bool accessibilityBusAvailable()
{
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return address.isValid() && !address.value().isEmpty();
}

} // namespace

PrivacyProbe::AudioSourceAccess LinuxPrivacyProbe::audioSourceAccess()
{
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, 16000, 1};
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Velmora Vrell", PA_STREAM_RECORD, nullptr, "permission check",
                                      &sampleFormat, nullptr, nullptr, &error);
    if (stream) {
        pa_simple_free(stream);
        return AudioSourceAccess::Opens;
    }
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_INVALIDSERVER:
        return AudioSourceAccess::NoSoundServer;
    default:
        return AudioSourceAccess::Refused;
    }
}

bool LinuxPrivacyProbe::canDriveAccessibility()
{
    return xTestAvailable() && accessibilityBusAvailable();
}

} // namespace vrell
