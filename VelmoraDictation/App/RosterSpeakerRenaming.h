#pragma once

#include "MeetingLibrary/SpeakerRenaming.h"

namespace vrell {

// Renames on the meeting's speaker roster, rebuilt from the stored names and
// the segments so that every separated speaker has a name first.
class RosterSpeakerRenaming final : public SpeakerRenaming {
public:
    std::optional<QMap<QString, QString>> renamed(const MeetingRecord &record, const QString &speakerID,
                                                  const QString &name) const override;
};

} // namespace vrell
