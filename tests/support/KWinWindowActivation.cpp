#include "KWinWindowActivation.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QUuid>

namespace vrell::testing {

namespace {

const QString kwin = QStringLiteral("org.kde.KWin");
constexpr int callTimeout = 5000;

QDBusMessage scriptingCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kwin, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                          method);
}

// Plasma 6 names them windowList and activeWindow, Plasma 5 clientList and activeClient.
QString script(qint64 processIdentifier)
{
    return QStringLiteral("(function () {\n"
                          "    var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                          "    for (var i = 0; i < windows.length; ++i) {\n"
                          "        if (windows[i].pid !== %1)\n"
                          "            continue;\n"
                          "        if (workspace.windowList)\n"
                          "            workspace.activeWindow = windows[i];\n"
                          "        else\n"
                          "            workspace.activeClient = windows[i];\n"
                          "    }\n"
                          "})();\n")
        .arg(processIdentifier);
}

} // namespace

KWinWindowActivation::KWinWindowActivation(qint64 processIdentifier)
    : m_pluginName(QStringLiteral("vrell-test-activation-") + QUuid::createUuid().toString(QUuid::Id128))
{
    if (!m_scriptFile.open())
        return;
    m_scriptFile.write(script(processIdentifier).toUtf8());
    m_scriptFile.flush();
    QDBusMessage load = scriptingCall(QStringLiteral("loadScript"));
    load << m_scriptFile.fileName() << m_pluginName;
    const QDBusReply<int> loaded = m_bus.call(load, QDBus::Block, callTimeout);
    if (!loaded.isValid() || loaded.value() < 0)
        return;
    m_scriptId = loaded.value();
    // Plasma 6 keeps a loaded script at /Scripting/Script<id>, Plasma 5 at /<id>.
    for (const QString &path :
         {QStringLiteral("/Scripting/Script%1").arg(m_scriptId), QStringLiteral("/%1").arg(m_scriptId)}) {
        const QDBusReply<QString> described = m_bus.call(
            QDBusMessage::createMethodCall(kwin, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                           QStringLiteral("Introspect")),
            QDBus::Block, callTimeout);
        if (described.isValid() && described.value().contains(QStringLiteral("org.kde.kwin.Script"))) {
            m_scriptPath = path;
            return;
        }
    }
}

KWinWindowActivation::~KWinWindowActivation()
{
    if (m_scriptId < 0)
        return;
    QDBusMessage unload = scriptingCall(QStringLiteral("unloadScript"));
    unload << m_pluginName;
    m_bus.call(unload, QDBus::Block, callTimeout);
}

void KWinWindowActivation::activate()
{
    // Not waited for: the application's thread goes on as the user's click lands.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kwin, m_scriptPath, QStringLiteral("org.kde.kwin.Script"),
                                                   QStringLiteral("run")));
}

} // namespace vrell::testing
