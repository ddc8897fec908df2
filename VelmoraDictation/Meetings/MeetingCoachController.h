#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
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

signals:
    void changed();
};

} // namespace vrell
