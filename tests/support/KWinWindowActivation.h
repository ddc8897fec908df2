#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTemporaryFile>

namespace vrell::testing {

// Makes an existing window of one process the active one through the
// compositor, as a click on it would: a script loaded into KWin ahead, so
// that activating is one call at the moment the test chooses.
class KWinWindowActivation {
public:
    explicit KWinWindowActivation(qint64 processIdentifier);
    ~KWinWindowActivation();
    KWinWindowActivation(const KWinWindowActivation &) = delete;
    KWinWindowActivation &operator=(const KWinWindowActivation &) = delete;

    // The compositor has the script.
    bool isLoaded() const { return !m_scriptPath.isEmpty(); }
    // Asks the compositor to activate the window now, once per activation.
    void activate();

private:
    QDBusConnection m_bus = QDBusConnection::sessionBus();
    QString m_pluginName;
    QTemporaryFile m_scriptFile;
    int m_scriptId = -1;
    QString m_scriptPath;
};

} // namespace vrell::testing
