#pragma once

#include "Meetings/MeetingSegment.h"

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace vrell {

// A meeting's speaker names: speaker id → display name. Repairs a stored
// roster, numbers new system-audio speakers and renames one. "you" is always
// "You" and "others" always "Others"; other names are short, printable and
// free of stray whitespace.
class SpeakerRoster {
public:
    // Keeps the entries with a non-empty id and a clean name.
    explicit SpeakerRoster(const QMap<QString, QString> &labels = {});

    const QMap<QString, QString> &labels() const { return m_labels; }

    // Names every system-audio speaker id without a name "Speaker N", with
    // the lowest number from the last one given that no speaker shows yet.
    void registerSegments(const std::vector<MeetingSegment> &segments);
    // False, changing nothing, for "you", "others", an unknown id or a name
    // that is not clean.
    bool rename(const QString &speakerID, const QString &name);

    // Whitespace runs folded to one space and trimmed; nothing when empty,
    // over 80 characters or holding a control or format character.
    static std::optional<QString> cleanName(const QString &name);

private:
    QMap<QString, QString> m_labels;
};

} // namespace vrell
