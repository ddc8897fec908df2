#pragma once

#include "Meetings/MeetingCoordinatorPhase.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vrell {

class LiveMeetingCoach;

// What the meeting preferences read of and ask of an account's meeting
// notes coordinator. Every read is current on the main thread; `changed()`
// is emitted after any published value changed.
class MeetingPreferencesCoordinating : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MeetingCoordinatorPhase phase() const = 0;
    virtual bool modelReady() const = 0;
    virtual std::optional<double> modelProgress() const = 0;
    // The fraction of the on-device language model fetched, present while
    // it downloads; never for a coordinator that fetches none.
    virtual std::optional<double> languageModelProgress() const { return std::nullopt; }
    virtual std::optional<QString> statusMessage() const = 0;
    virtual bool preparingModels() const = 0;
    // The account's live coach; none when the account has no coach.
    virtual LiveMeetingCoach *coach() const = 0;
    // Why on-device summaries cannot be written now; nothing when they can.
    virtual std::optional<QString> summaryUnavailableMessage() const = 0;

    // Preparing, recording or finishing.
    bool isBusy() const
    {
        const MeetingCoordinatorPhase now = phase();
        return now == MeetingCoordinatorPhase::preparing || now == MeetingCoordinatorPhase::recording
            || now == MeetingCoordinatorPhase::finishing;
    }

    // Refused (the setting keeps its value) for a retired coordinator or an
    // account that may no longer act.
    virtual void setMeetingNotesEnabled(bool enabled) = 0;
    // Re-reads the settings after one was stored.
    virtual void settingsChanged() = 0;
    // Ends when the preparation ended, for whatever reason.
    virtual QCoro::Task<void> prepareModels() = 0;
    // Cancels the coordinator's running preparation, whoever started it.
    virtual void cancelPreparation() = 0;
    virtual void cancelLanguageModelDownload() { }
    virtual void declineConsent() = 0;
    virtual void stop() = 0;

signals:
    void changed();
};

} // namespace vrell
