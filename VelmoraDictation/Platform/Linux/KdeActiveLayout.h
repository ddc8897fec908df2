#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace vrell {

// Which layout of the compositor's keymap is active, as KWin tells it on the
// session bus (its keyboard-layout service exists while more than one layout
// is set up): the keymap every client is given holds all of them, and which
// one a key means is told only to windows with focus. Without the service
// the first layout is the only one.
class KdeActiveLayout final : public QObject {
    Q_OBJECT
public:
    explicit KdeActiveLayout(QDBusConnection bus, QObject *parent = nullptr);

    // The layout's index in the keymap (xkb's group).
    quint32 index() const { return m_index; }

signals:
    void changed();

private slots:
    void switched(quint32 index);
    void ask();

private:
    void take(quint32 index);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    quint32 m_index = 0;
    // Counts the switches told, so an answer to an older question loses to
    // a switch told after it was asked.
    quint64 m_switches = 0;
};

} // namespace vrell
