#pragma once

#include "Platform/PortalShortcutSession.h"

#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace vrell {

// A global-shortcuts session as the user's hands give its keys. The desktop
// ends an active shortcut at any key released, ours too: a release of ours
// still on its way as the user's chord comes down ends it there, and that
// end is not the user's release. It is not told, so the chord stays down;
// while the user holds it, the desktop's autorepeat activates it again (a
// repeat), and the release after that is the user's. Where no repeat comes
// within `repeatComesWithin` of the press (let go of sooner, or a key of ours
// pressed meanwhile stopped the repeat), the chord counts as let go of then.
class UserChordSession final : public PortalShortcutSession {
    Q_OBJECT
public:
    // How close to the chord's end a release of ours must have been on its
    // way for that end to be ours. Measured on KWin 5.27
    // beside one busy loop per core, a release of ours answered 1 ms before
    // the press arrived ended the shortcut 1 ms after it; the desktop reads a
    // key some milliseconds after its portal answered for it.
    static constexpr std::chrono::milliseconds ownReleaseEndsWithin{50};
    // KWin 5.27 repeats a held key 0.6 s after its press (the desktop's
    // default delay); beside one busy loop per core the first repeat of a
    // chord whose end was ours arrived 0.66 s after the press.
    static constexpr std::chrono::milliseconds repeatComesWithin{1000};
    // The last moment a key release of ours was on its way, on the clock the
    // session tells its signals' arrivals on.
    using OwnReleaseLastOnItsWay = std::function<std::optional<Clock::MonotonicTime>()>;

    UserChordSession(PortalShortcutSession &desktop, OwnReleaseLastOnItsWay ownRelease, QObject *parent = nullptr);

    bool isAvailable() const override { return m_desktop.isAvailable(); }
    void bind(const QList<PortalShortcut> &shortcuts) override { m_desktop.bind(shortcuts); }
    void close() override { m_desktop.close(); }
    void afterSignalsArrivedBy(Clock::MonotonicTime moment, QObject *context, std::function<void()> then) override
    {
        m_desktop.afterSignalsArrivedBy(moment, context, std::move(then));
    }
    Clock::MonotonicTime now() const override { return m_desktop.now(); }

private:
    struct Chord {
        Clock::MonotonicTime pressedAt;
        // Ended by a key of ours: the user's repeat or release is awaited.
        bool endedByUs = false;
        quint64 generation = 0;
    };
    void receiveActivated(const QString &id, quint64 timestamp, quint64 arrivedAt);
    void receiveDeactivated(const QString &id, quint64 timestamp, quint64 arrivedAt);
    bool endedByUs(Clock::MonotonicTime endedAt) const;
    void awaitRepeat(const QString &id, Chord &chord);

    PortalShortcutSession &m_desktop;
    OwnReleaseLastOnItsWay m_ownRelease;
    // The shortcuts down, by id.
    QHash<QString, Chord> m_down;
    quint64 m_generation = 0;
    // Ends the waits for a repeat with this session.
    QObject m_context;
};

} // namespace vrell
