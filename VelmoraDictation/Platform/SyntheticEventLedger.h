#pragma once

#include <QList>
#include <chrono>

namespace vrell {

// The keys this application posted and has not yet seen come back. X11 marks
// no event with its sender, only with the XTEST device it came through, which
// other tools use as well: an XTEST event is ours only when it matches an
// entry here (same keycode and direction, before the deadline), and each
// entry accounts for one event.
class SyntheticEventLedger {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds lifetime{2};

    void expect(quint32 keycode, bool isPress, TimePoint now);
    // Whether the event is one of ours; a match is removed.
    bool consume(quint32 keycode, bool isPress, TimePoint now);
    // Whether we posted such an event within its lifetime, consumed or not:
    // for watchers that see the same events beside the key listener.
    bool wasPosted(quint32 keycode, bool isPress, TimePoint now);

private:
    struct Entry {
        quint32 keycode;
        bool isPress;
        TimePoint deadline;
    };
    void dropExpired(TimePoint now);

    QList<Entry> m_entries;
    QList<Entry> m_consumed;
};

} // namespace vrell
