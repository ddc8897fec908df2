#pragma once

#include "Meetings/MeetingModels.h"

#include <QMap>
#include <QString>
#include <optional>

namespace vrell {

// The speaker roster's rename as the library actions ask for it.
class SpeakerRenaming {
public:
    virtual ~SpeakerRenaming() = default;

    // The record's roster after every separated speaker without a name got
    // a numbered one and `speakerID` was renamed; nothing when the roster
    // refuses (the built-in speakers, an unknown id, an unusable name).
    virtual std::optional<QMap<QString, QString>> renamed(const MeetingRecord &record, const QString &speakerID,
                                                          const QString &name) const = 0;
};

} // namespace vrell
