#pragma once

#include "MeetingModels.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vrell {

// The live meeting coach as the recording indicator reads it. The coach
// emits `changed()` after any of its values changed.
class MeetingCoachController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The coach is active for the current meeting.
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> suggestion() const = 0;
    // A status or stop message, such as "Waiting for speech to appear in the transcript."
    virtual std::optional<QString> message() const = 0;
    virtual bool isGenerating() const = 0;
    // Titles of the guidance sources behind the suggestion.
    virtual QStringList sourceTitles() const = 0;
    // The coach was shut down because its account session ended.
    virtual bool invalidated() const = 0;
    virtual void stop() = 0;
    // Starts coaching a recording meeting; `isCurrent` answers whether that
    // meeting still records for this account.
    virtual void start(const MeetingRecord &record, std::function<bool()> isCurrent) = 0;
    // The meeting's transcript as last saved.
    virtual void update(const MeetingRecord &record) = 0;
    // The account session ended: stops for good and forgets the guidance in
    // memory; the saved guidance stays.
    virtual void invalidate() = 0;

signals:
    void changed();
};

} // namespace vrell
