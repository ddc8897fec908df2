#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace vrell {

// Where the transcript list should scroll after an event: nowhere, to its
// end, or to one line (that line's top at the top of the view).
struct TranscriptScroll {
    enum class Kind { none, bottom, line };
    Kind kind = Kind::none;
    QUuid line{};

    static TranscriptScroll none() { return {}; }
    static TranscriptScroll bottom() { return {Kind::bottom, {}}; }
    static TranscriptScroll toLine(const QUuid &id) { return {Kind::line, id}; }
    friend bool operator==(const TranscriptScroll &, const TranscriptScroll &) = default;
};

// Whether a live transcript keeps its newest line in view, and the lines
// that arrived while it did not. Following stops when the user scrolls away
// from the end or pages back, and starts again when the user scrolls back to
// the end, ticks "Follow live" or jumps to the latest line; keys that move
// forward never resume it. Every event says whether the meeting is live (in
// flight) and whether the user is searching at that moment. No widgets: the
// transcript view feeds it events and carries out the scrolls it returns.
class TranscriptFollowLive {
public:
    // Within this many points of the end the user is at the end.
    static constexpr double endTolerance = 36;

    bool followLive() const { return m_followLive; }
    const QSet<QUuid> &unseen() const { return m_unseen; }

    // The view comes on screen showing `shown` (in order): a highlighted line
    // among them pauses following and is brought to the top.
    TranscriptScroll appear(const QList<QUuid> &shown, const QSet<QUuid> &highlighted, bool live);
    // The record's segment ids changed from `before` to `after` (all
    // segments, stored order).
    TranscriptScroll segmentsChanged(const QList<QUuid> &before, const QList<QUuid> &after, bool live, bool searching);
    // The "Follow live" checkbox, and every other change of following.
    TranscriptScroll setFollowLive(bool follow, bool live, bool searching);
    // The host marked other lines as summary sources.
    TranscriptScroll highlightsChanged(const QList<QUuid> &shown, const QSet<QUuid> &highlighted);
    // The user scrolled with the wheel or the scroll bar.
    TranscriptScroll userScrolled(bool atEnd, bool live, bool searching);
    // Page Up, Home or Up Arrow (also repeated); the key still scrolls.
    void backwardKey(bool live, bool searching);
    // "Jump to latest".
    TranscriptScroll jumpToLatest(bool live, bool searching);

    // The paused banner is shown exactly while live, paused and not searching.
    bool bannerShown(bool live, bool searching) const { return live && !m_followLive && !searching; }
    // "Live transcript paused", or "1 new line", "3 new lines".
    QString bannerText() const;

    // The distance from the visible end to the document's end counts as at
    // the end up to endTolerance; a distance that is not a number never does.
    static bool isAtEnd(double distance);

private:
    static std::optional<QUuid> firstHighlighted(const QList<QUuid> &shown, const QSet<QUuid> &highlighted);
    TranscriptScroll changeFollowing(bool follow, bool live, bool searching);

    bool m_followLive = true;
    QSet<QUuid> m_unseen;
};

} // namespace vrell
