#include "SyntheticEventLedger.h"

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
            m_entries.removeAt(index);
            return true;
        }
    }
    return false;
}

void SyntheticEventLedger::dropExpired(TimePoint now)
{
    m_entries.removeIf([now](const Entry &entry) { return entry.deadline < now; });
}

} // namespace vrell
