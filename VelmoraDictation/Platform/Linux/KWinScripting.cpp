/*
 * Builds the D-Bus messages that drive KWin's scripting and sends none of them: the caller picks
 * the connection, the timeout and whether to wait. Loading, unloading and the loaded check go to
 * one fixed scripting object and know a script by its plugin name. Running goes to the script's
 * own object, whose path is made from the id that loading answered.
 */
#include "KWinScripting.h"

namespace vrell::KWinScripting {

namespace {

QDBusMessage scriptingCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

} // namespace

QDBusMessage load(const QString &file, const QString &pluginName)
{
    QDBusMessage call = scriptingCall(QStringLiteral("loadScript"));
    call << file << pluginName;
    return call;
}

QDBusMessage unload(const QString &pluginName)
{
    QDBusMessage call = scriptingCall(QStringLiteral("unloadScript"));
    call << pluginName;
    return call;
}

QDBusMessage isLoaded(const QString &pluginName)
{
    QDBusMessage call = scriptingCall(QStringLiteral("isScriptLoaded"));
    call << pluginName;
    return call;
}

QString scriptPath(int scriptId, bool olderPath)
{
    // Id 3 gives /3 on the older path and /Scripting/Script3 otherwise.
    return olderPath ? QStringLiteral("/%1").arg(scriptId) : QStringLiteral("/Scripting/Script%1").arg(scriptId);
}

QDBusMessage run(int scriptId, bool olderPath)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(service), scriptPath(scriptId, olderPath),
                                          QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
}

} // namespace vrell::KWinScripting
