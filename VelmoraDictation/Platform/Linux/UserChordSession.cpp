/*
 * Passes the wrapped session's signals on, but holds back a deactivation that a key release of
 * ours caused. Each press is recorded in m_down. An end either removes that record and is told at
 * once, or marks it and leaves it to awaitRepeat(), which tells the release later unless a repeat
 * has cleared the mark.
 */
#include "UserChordSession.h"

namespace vrell {

namespace {

Clock::MonotonicTime arrival(quint64 nanoseconds)
{
    return Clock::MonotonicTime{std::chrono::nanoseconds(nanoseconds)};
}

quint64 nanoseconds(Clock::MonotonicTime time)
{
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

} // namespace

UserChordSession::UserChordSession(PortalShortcutSession &desktop, OwnReleaseLastOnItsWay ownRelease, QObject *parent)
    : PortalShortcutSession(parent)
    , m_desktop(desktop)
    , m_ownRelease(std::move(ownRelease))
{
    connect(&m_desktop, &PortalShortcutSession::activated, this, &UserChordSession::receiveActivated);
    connect(&m_desktop, &PortalShortcutSession::deactivated, this, &UserChordSession::receiveDeactivated);
    // A session bound anew or ended never tells the release of a key held.
    connect(&m_desktop, &PortalShortcutSession::bound, this, [this](bool succeeded) {
        m_down.clear();
        emit bound(succeeded);
    });
    connect(&m_desktop, &PortalShortcutSession::closed, this, [this] {
        m_down.clear();
        emit closed();
    });
}

void UserChordSession::receiveActivated(const QString &id, quint64 timestamp, quint64 arrivedAt)
{
    const auto down = m_down.find(id);
    if (down == m_down.end())
        m_down.insert(id, {arrival(arrivedAt)});
    else
        down->endedByUs = false;
    emit activated(id, timestamp, arrivedAt);
}

void UserChordSession::receiveDeactivated(const QString &id, quint64 timestamp, quint64 arrivedAt)
{
    const auto down = m_down.find(id);
    // A second end without a repeat between is told as the release.
    if (down != m_down.end() && !down->endedByUs && endedByUs(arrival(arrivedAt))) {
        awaitRepeat(id, *down);
        return;
    }
    m_down.remove(id);
    emit deactivated(id, timestamp, arrivedAt);
}

bool UserChordSession::endedByUs(Clock::MonotonicTime endedAt) const
{
    // While a chord is down no key of ours goes, so one on its way then had
    // gone before its press.
    const std::optional<Clock::MonotonicTime> ownRelease = m_ownRelease();
    // With a release of ours at 100 ms, an end at 140 ms is ours (150 >= 140), one at 160 ms is
    // not.
    return ownRelease && *ownRelease + ownReleaseEndsWithin >= endedAt;
}

void UserChordSession::awaitRepeat(const QString &id, Chord &chord)
{
    chord.endedByUs = true;
    // The number ties a wait to its own end: after end 1, a repeat and end 2, the first wait finds
    // the mark set again but 2 instead of 1, and does nothing.
    chord.generation = ++m_generation;
    m_desktop.afterSignalsArrivedBy(
        chord.pressedAt + repeatComesWithin, &m_context, [this, id, generation = chord.generation] {
            const auto down = m_down.constFind(id);
            if (down == m_down.constEnd() || !down->endedByUs || down->generation != generation)
                return;
            m_down.remove(id);
            // No signal of the desktop stands behind this release, so its timestamp is 0 and its
            // arrival is now.
            emit deactivated(id, 0, nanoseconds(m_desktop.now()));
        });
}

} // namespace vrell
