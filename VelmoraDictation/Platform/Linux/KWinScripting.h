#pragma once

#include <QDBusMessage>
#include <QString>

namespace vrell::KWinScripting {

// The compositor's bus name.
inline constexpr const char *service = "org.kde.KWin";

// Loads the script in `file` under `pluginName`; answers the script's id.
QDBusMessage load(const QString &file, const QString &pluginName);
QDBusMessage unload(const QString &pluginName);
// Whether a script of this name is loaded; answered on the compositor's main thread.
QDBusMessage isLoaded(const QString &pluginName);
// Runs a loaded script. Plasma 6 keeps it at /Scripting/Script<id>, Plasma 5
// (`olderPath`) at /<id>.
QDBusMessage run(int scriptId, bool olderPath);
QString scriptPath(int scriptId, bool olderPath);

} // namespace vrell::KWinScripting
