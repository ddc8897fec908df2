#pragma once

#include "MeetingLibrary/SpeakerRenaming.h"

namespace vrell::testing {

// Test double of the speaker roster's rename: refuses the built-in speakers,
// ids the roster does not hold and blank names; otherwise sets the name.
class FakeSpeakerRenaming final : public SpeakerRenaming {
public:
    std::optional<QMap<QString, QString>> renamed(const MeetingRecord &record, const QString &speakerID,
                                                  const QString &name) const override
    {
        if (speakerID == QLatin1String("you") || speakerID == QLatin1String("others")
            || !record.roster.contains(speakerID) || name.trimmed().isEmpty())
            return std::nullopt;
        QMap<QString, QString> roster = record.roster;
        roster.insert(speakerID, name.trimmed());
        return roster;
    }
};

} // namespace vrell::testing
