#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

namespace vrell {

// Whether keys can be typed into other applications on Wayland: the desktop's
// shortcuts and remote-desktop portals answer and so does the accessibility
// bus. Asked without waiting: each reading gives the latest answer and asks
// again, so a tick's answer is at most one tick old and a desktop whose
// portals are slow or missing never holds the thread. Only the very first
// reading waits, for the question asked at construction, so the process
// starts from a real answer. Lives on the thread that made it.
class WaylandTypingAccess final : public QObject {
    Q_OBJECT
public:
    explicit WaylandTypingAccess(QDBusConnection bus, QObject *parent = nullptr);

    bool latest();

signals:
    // An answer differs from the one before it.
    void changed();

private:
    void ask();
    void settle();

    QDBusConnection m_bus;
    std::optional<bool> m_answer;
    int m_unanswered = 0;
    bool m_allAnswered = true;
};

} // namespace vrell
