#pragma once

#include "WindowActivations.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QTemporaryFile>
#include <QThread>

namespace vrell {

class ActiveWindowReceiver;

// The compositor's own news of the active window, where KWin runs a small
// script of ours for it (its scripting service takes one from any client of
// the session): the script calls us over the session bus as the compositor
// makes another window active, which is before that window hears of its
// focus and so before the accessibility bus tells it. It names the window
// itself, not only its process: two windows of one application are two
// places. Each word is counted as it reaches the process, on a thread of
// its own (activations()), before a busy main thread gets to it. Elsewhere it
// tells nothing.
class KWinActiveWindow final : public QObject {
    Q_OBJECT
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
    // The compositor's words of another window made active, counted as they
    // arrive and as this object's thread hears of them; their awaiter is
    // this object's, so they go with it.
    const WindowActivations &activations() const { return m_activations; }

signals:
    // This window of this process became active; 0 and empty when none is.
    void activated(qint32 processIdentifier, const QString &window);
    void reportingChanged();

private:
    void receive(const QString &processIdentifier, const QString &window);
    void awaitArrivals() const;
    void afterArrivals(QObject *context, std::function<void()> then);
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
    WindowActivations m_activations;
    QThread m_thread;
    ActiveWindowReceiver *m_receiver = nullptr;
};

// The script's calls, received on a thread of their own: counted there and
// handed on in order.
class ActiveWindowReceiver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Vrell.ActiveWindow")
public:
    ActiveWindowReceiver(QString compositor, WindowActivations &activations);

public slots:
    // Called by the script only, once as it starts and at every switch;
    // news from anyone else is ignored.
    Q_SCRIPTABLE void windowActivated(const QString &processIdentifier, const QString &window);

signals:
    void received(const QString &processIdentifier, const QString &window);

private:
    const QString m_compositor;
    WindowActivations &m_activations;
};

} // namespace vrell
