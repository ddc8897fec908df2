/*
 * Remembers posted key events for a limited time so that their return can be recognised. expect()
 * adds an entry, consume() moves the oldest match to a second list, and wasPosted() searches both;
 * each call first drops what has expired.
 */
#include "SyntheticEventLedger.h"

#include <algorithm>

namespace vrell {

void SyntheticEventLedger::expect(quint32 keycode, bool isPress, TimePoint now)
{
    dropExpired(now);
    m_entries.append({keycode, isPress, now + lifetime});
}

bool SyntheticEventLedger::consume(quint32 keycode, bool isPress, TimePoint now)
{
    dropExpired(now);
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index].keycode == keycode && m_entries[index].isPress == isPress) {
            // Keeps its original deadline, so consuming does not prolong it.
            m_consumed.append(m_entries.takeAt(index));
            return true;
        }
    }
    return false;
}

bool SyntheticEventLedger::wasPosted(quint32 keycode, bool isPress, TimePoint now)
{
    dropExpired(now);
    const auto matches = [&](const Entry &entry) { return entry.keycode == keycode && entry.isPress == isPress; };
    return std::any_of(m_entries.cbegin(), m_entries.cend(), matches)
        || std::any_of(m_consumed.cbegin(), m_consumed.cend(), matches);
}

void SyntheticEventLedger::dropExpired(TimePoint now)
{
    // An entry made at 10 s still matches at exactly 12 s.
    const auto expired = [now](const Entry &entry) { return entry.deadline < now; };
    m_entries.removeIf(expired);
    m_consumed.removeIf(expired);
}

} // namespace vrell
