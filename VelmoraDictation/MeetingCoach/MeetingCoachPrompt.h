#pragma once

#include "MeetingCoachGuidance.h"
#include "MeetingCoachRequest.h"
#include "Meetings/MeetingModels.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vrell {

// Turns the live record, the guidance and the last suggestion into one
// bounded coach request.
class MeetingCoachPrompt {
public:
    struct Prepared {
        MeetingCoachRequest request;
        QStringList sourceTitles;
        // Lower-case hex SHA-256 of the payload with an empty previous
        // suggestion: equal fingerprints mean the same turns and guidance.
        QString fingerprint;
    };

    static const QString &instructions();

    // Throws MeetingCoachError (invalidGuidance, emptyTranscript).
    static Prepared prepare(const MeetingRecord &record, const MeetingCoachGuidance &guidance, const QString &previous);

    // The longest start (end) of `text` within `maximum` UTF-8 bytes that
    // splits no code point.
    static QString prefixBytes(const QString &text, qsizetype maximum);
    static QString suffixBytes(const QString &text, qsizetype maximum);

    MeetingCoachPrompt() = delete;
};

} // namespace vrell
