/*
 * Decides where the transcript scrolls by combining a following flag with the set of unseen line
 * ids. Highlights switch following off, changeFollowing carries the checkbox, scrolling and jumps,
 * and segmentsChanged either follows new lines to the end or collects them as unseen. bannerText
 * then counts that set.
 */
#include "TranscriptFollowLive.h"

#include <cmath>

namespace vrell {

// The order of `shown` decides, since the set has none: the topmost highlighted line wins.
std::optional<QUuid> TranscriptFollowLive::firstHighlighted(const QList<QUuid> &shown, const QSet<QUuid> &highlighted)
{
    for (const QUuid &id : shown) {
        if (highlighted.contains(id))
            return id;
    }
    return std::nullopt;
}

TranscriptScroll TranscriptFollowLive::appear(const QList<QUuid> &shown, const QSet<QUuid> &highlighted, bool live)
{
    if (const std::optional<QUuid> line = firstHighlighted(shown, highlighted)) {
        m_followLive = false;
        return TranscriptScroll::toLine(*line);
    }
    return live ? TranscriptScroll::bottom() : TranscriptScroll::none();
}

TranscriptScroll TranscriptFollowLive::segmentsChanged(const QList<QUuid> &before, const QList<QUuid> &after, bool live,
                                                       bool searching)
{
    // Lines that left the record stop counting as unseen.
    const QSet<QUuid> present(after.begin(), after.end());
    m_unseen.intersect(present);
    if (m_followLive && live && !searching)
        return TranscriptScroll::bottom();
    // Reached when paused or searching, so lines found during a search count even while following
    // is on. With A unseen, going from A, B to B, C leaves only C unseen.
    if (live) {
        const QSet<QUuid> earlier(before.begin(), before.end());
        for (const QUuid &id : after) {
            if (!earlier.contains(id))
                m_unseen.insert(id);
        }
    }
    return TranscriptScroll::none();
}

TranscriptScroll TranscriptFollowLive::changeFollowing(bool follow, bool live, bool searching)
{
    const bool changed = follow != m_followLive;
    m_followLive = follow;
    // Only a real switch from paused to following scrolls and clears here; repeating the same
    // state does nothing.
    if (changed && follow && live && !searching) {
        m_unseen.clear();
        return TranscriptScroll::bottom();
    }
    return TranscriptScroll::none();
}

TranscriptScroll TranscriptFollowLive::setFollowLive(bool follow, bool live, bool searching)
{
    return changeFollowing(follow, live, searching);
}

TranscriptScroll TranscriptFollowLive::highlightsChanged(const QList<QUuid> &shown, const QSet<QUuid> &highlighted)
{
    if (const std::optional<QUuid> line = firstHighlighted(shown, highlighted)) {
        m_followLive = false;
        return TranscriptScroll::toLine(*line);
    }
    return TranscriptScroll::none();
}

TranscriptScroll TranscriptFollowLive::userScrolled(bool atEnd, bool live, bool searching)
{
    if (!live || searching)
        return TranscriptScroll::none();
    const TranscriptScroll scroll = changeFollowing(atEnd, live, searching);
    // Clears even when following was already on, where changeFollowing leaves the set alone, as
    // after a search.
    if (atEnd)
        m_unseen.clear();
    return scroll;
}

void TranscriptFollowLive::backwardKey(bool live, bool searching)
{
    if (live && !searching)
        m_followLive = false;
}

TranscriptScroll TranscriptFollowLive::jumpToLatest(bool live, bool searching)
{
    // The returned scroll is ignored because a jump goes to the bottom in any case, also when
    // already following or not live.
    changeFollowing(true, live, searching);
    m_unseen.clear();
    return TranscriptScroll::bottom();
}

QString TranscriptFollowLive::bannerText() const
{
    const qsizetype count = m_unseen.size();
    if (count == 0)
        return QStringLiteral("Live transcript paused");
    return QStringLiteral("%1 new %2").arg(count).arg(count == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

bool TranscriptFollowLive::isAtEnd(double distance)
{
    // A distance of 36 is still at the end, 36.5 is not.
    return !std::isnan(distance) && distance <= endTolerance;
}

} // namespace vrell
