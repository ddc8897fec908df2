#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QTemporaryFile>

namespace vrell {

// The compositor's own news of the active window, where KWin runs a small
// script of ours for it (its scripting service takes one from any client of
// the session): the script calls us over the session bus as the compositor
// makes another window active, which is before that window hears of its
// focus and so before the accessibility bus tells it. It names the window
// itself, not only its process: two windows of one application are two
// places. Elsewhere it tells nothing.
class KWinActiveWindow final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Vrell.ActiveWindow")
public:
    explicit KWinActiveWindow(QDBusConnection bus, QObject *parent = nullptr);
    // The script goes with it.
    ~KWinActiveWindow() override;
    KWinActiveWindow(const KWinActiveWindow &) = delete;
    KWinActiveWindow &operator=(const KWinActiveWindow &) = delete;

    // The compositor runs the script: news comes from now on.
    bool isReporting() const { return m_isReporting; }

    // The window the compositor last named active (its own identifier of
    // it); empty before its first word and while none is.
    QString activeWindow() const { return m_activeWindow; }

    // The script of this name and object path: what KWin runs.
    static QString script(const QString &service, const QString &path);

signals:
    // This window of this process became active; 0 and empty when none is.
    void activated(qint32 processIdentifier, const QString &window);
    void reportingChanged();

public slots:
    // Called by the script only, once as it starts and at every switch;
    // news from anyone else is ignored.
    Q_SCRIPTABLE void windowActivated(const QString &processIdentifier, const QString &window);

private:
    void load();
    void run(int scriptId, bool olderPath);

    QDBusConnection m_bus;
    QString m_path;
    QString m_pluginName;
    QString m_compositor;
    QTemporaryFile m_scriptFile;
    QString m_activeWindow;
    bool m_isLoaded = false;
    bool m_isReporting = false;
};

} // namespace vrell
