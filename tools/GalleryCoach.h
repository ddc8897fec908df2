/*
 * Drives a real live coach with a canned model, so that a view of it can be drawn with a
 * suggestion in place. Constructing a GalleryCoach points the coach at a temporary folder and
 * saves a guidance; suggest() then starts a made-up meeting and turns the event loop until the
 * model's answer shows up in the public `coach`. It needs a running application object for that
 * loop.
 */
#pragma once

#include "MeetingCoach/LiveMeetingCoach.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <memory>

namespace vrell {

// A coach model that can always run and answers every request with the same
// short suggestion, for drawing.
class StillCoachModel final : public MeetingCoachLanguageModel {
public:
    std::optional<QString> availabilityMessage() const override { return std::nullopt; }

    QCoro::Task<QString> suggest(MeetingCoachRequest, CancellationToken) override
    {
        // Finishes without suspending; neither the request nor the cancellation token is looked
        // at.
        co_return QStringLiteral("Ask who owns the launch checklist and when the pricing review closes.");
    }
};

// A live coach in a throwaway state folder, with a saved guidance.
class GalleryCoach {
public:
    GalleryCoach()
        : coach(QStringLiteral("gallery"), m_folder.path(), std::make_shared<StillCoachModel>(), m_timers)
    {
        MeetingCoachGuidance guidance;
        guidance.brief = QStringLiteral("Help me ask clear questions and agree on next steps.");
        // The topics share words such as "launch", "checklist" and "pricing" with the line spoken
        // in suggest().
        guidance.topics = {{QUuid::createUuid(), QStringLiteral("Launch"), QStringLiteral("launch checklist owner"),
                            QStringLiteral("The checklist lives with the release team; the date is not fixed yet.")},
                           {QUuid::createUuid(), QStringLiteral("Pricing"), QStringLiteral("price pricing review"),
                            QStringLiteral("The pricing review closes on Friday.")}};
        guidance.references = {{QUuid::createUuid(), QStringLiteral("launch-plan.md"),
                                QStringLiteral("# Launch plan\n\nOwners, dates and the checklist.\n")}};
        coach.saveGuidance(guidance);
    }

    // Coaches a meeting about the launch until the first suggestion arrived.
    void suggest()
    {
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.status = MeetingStatus::recording;
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerID = QStringLiteral("others");
        segment.track = MeetingTrack::others;
        segment.end = 4;
        segment.text = QStringLiteral("Who owns the launch checklist, and is the pricing review done?");
        record.segments.append(segment);
        coach.start(record, [] { return true; });
        const QDeadlineTimer deadline(5000);
        // The answer arrives through events, so the loop has to turn here. After five seconds it
        // gives up without a word: a caller that depends on the suggestion must check
        // coach.suggestion() itself.
        while (!coach.suggestion() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    // Declared before `coach`, whose constructor takes the folder's path and the timers. Members
    // are built in this order and destroyed in reverse, so both outlive the coach; moving `coach`
    // up would hand it unbuilt members.
    QTemporaryDir m_folder;
    QtMeetingCoachTimers m_timers;

public:
    LiveMeetingCoach coach;
};

} // namespace vrell
