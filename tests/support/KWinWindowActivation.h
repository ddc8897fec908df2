#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTemporaryFile>
#include <chrono>
#include <future>
#include <optional>

namespace vrell::testing {

// Makes an existing window of one process the active one through the
// compositor, as a click on it would: a script loaded into KWin ahead, so
// that activating is one call at the moment the test chooses. With a
// caption, the process's window of that title.
class KWinWindowActivation {
public:
    explicit KWinWindowActivation(qint64 processIdentifier, const QString &caption = QString());
    ~KWinWindowActivation();
    KWinWindowActivation(const KWinWindowActivation &) = delete;
    KWinWindowActivation &operator=(const KWinWindowActivation &) = delete;

    // The compositor has the script.
    bool isLoaded() const { return m_olderPath.has_value(); }
    // Asks the compositor to activate the window now.
    void activate();
    // Asks it so long from now, as a hand would: on a thread of its own,
    // whatever the application's thread is doing then.
    std::future<void> activateAfter(std::chrono::milliseconds delay);

private:
    QDBusConnection m_bus = QDBusConnection::sessionBus();
    QString m_pluginName;
    QTemporaryFile m_scriptFile;
    int m_scriptId = -1;
    // Where the compositor keeps the loaded script (KWinScripting::run).
    std::optional<bool> m_olderPath;
};

} // namespace vrell::testing
