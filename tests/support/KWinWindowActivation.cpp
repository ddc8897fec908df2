/*
 * Writes a small script to a temporary file, has KWin load it over D-Bus under a unique plugin
 * name, and runs it later to make a window active. The constructor does the blocking part: it
 * loads the script, then looks for the object path it is kept at. m_olderPath is set only when
 * both succeed, and activating dereferences it, so isLoaded() must be true first. The destructor
 * unloads by the same plugin name.
 */
#include "KWinWindowActivation.h"
#include "Platform/Linux/KWinScripting.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <thread>

namespace vrell::testing {

namespace {

constexpr int callTimeout = 5000;

// Plasma 6 names them windowList and activeWindow, Plasma 5 clientList and activeClient.
QString script(qint64 processIdentifier, const QString &caption)
{
    // The caption as a script's string literal.
    const QByteArray quoted = QJsonDocument(QJsonArray{caption}).toJson(QJsonDocument::Compact);
    // Both arguments go in with one call, so a "%1" inside the caption is not itself replaced. An
    // empty caption becomes "", which is false in JavaScript, and the process identifier alone
    // decides. When several windows match, each is activated in turn and the last in the list is
    // left active.
    return QStringLiteral("(function () {\n"
                          "    var caption = %2;\n"
                          "    var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                          "    for (var i = 0; i < windows.length; ++i) {\n"
                          "        if (windows[i].pid !== %1 || (caption && windows[i].caption !== caption))\n"
                          "            continue;\n"
                          "        if (workspace.windowList)\n"
                          "            workspace.activeWindow = windows[i];\n"
                          "        else\n"
                          "            workspace.activeClient = windows[i];\n"
                          "    }\n"
                          "})();\n")
        .arg(QString::number(processIdentifier), QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

} // namespace

KWinWindowActivation::KWinWindowActivation(qint64 processIdentifier, const QString &caption)
    : m_pluginName(QStringLiteral("vrell-test-activation-") + QUuid::createUuid().toString(QUuid::Id128))
{
    if (!m_scriptFile.open())
        return;
    m_scriptFile.write(script(processIdentifier, caption).toUtf8());
    // KWin is given only the file's name, so the text has to be out of this process's buffer
    // before the call.
    m_scriptFile.flush();
    const QDBusReply<int> loaded = m_bus.call(KWinScripting::load(m_scriptFile.fileName(), m_pluginName), QDBus::Block,
                                              callTimeout);
    // Returning here leaves m_scriptId at -1, and the destructor then has nothing to unload.
    if (!loaded.isValid() || loaded.value() < 0)
        return;
    m_scriptId = loaded.value();
    // Where this compositor keeps it, found now so that activating is a single call.
    for (const bool olderPath : {false, true}) {
        // The path whose description names the script interface is the one kept. If neither does,
        // m_olderPath stays empty, but the script is still unloaded at the end because its id is
        // already stored.
        const QDBusReply<QString> described = m_bus.call(
            QDBusMessage::createMethodCall(
                QString::fromLatin1(KWinScripting::service), KWinScripting::scriptPath(m_scriptId, olderPath),
                QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")),
            QDBus::Block, callTimeout);
        if (described.isValid() && described.value().contains(QStringLiteral("org.kde.kwin.Script"))) {
            m_olderPath = olderPath;
            return;
        }
    }
}

KWinWindowActivation::~KWinWindowActivation()
{
    if (m_scriptId >= 0)
        m_bus.call(KWinScripting::unload(m_pluginName), QDBus::Block, callTimeout);
}

void KWinWindowActivation::activate()
{
    // Not waited for: the application's thread goes on as the user's click lands.
    m_bus.asyncCall(KWinScripting::run(m_scriptId, *m_olderPath));
}

std::future<void> KWinWindowActivation::activateAfter(std::chrono::milliseconds delay)
{
    // A future from std::async waits for its task when destroyed, so a caller that drops the
    // result blocks for the whole delay. The task uses this object, which must outlive it.
    return std::async(std::launch::async, [this, delay] {
        std::this_thread::sleep_for(delay);
        activate();
    });
}

} // namespace vrell::testing
