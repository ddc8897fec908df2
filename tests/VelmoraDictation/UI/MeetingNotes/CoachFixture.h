#pragma once

#include "FakeCoachModel.h"
#include "ManualCoachTimers.h"
#include "MeetingCoach/LiveMeetingCoach.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {

// A real coach of one account in a temporary state folder, over a model
// whose replies the test hands over and a clock the test moves.
class CoachFixture : public ::testing::Test {
public:
    std::unique_ptr<LiveMeetingCoach> makeCoach()
    {
        return std::make_unique<LiveMeetingCoach>(QStringLiteral("user-1"), m_directory.path(), m_model, m_timers);
    }

    static MeetingRecord recording(const QStringList &texts)
    {
        MeetingRecord record;
        record.id = QUuid::createUuid();
        record.status = MeetingStatus::recording;
        for (qsizetype index = 0; index < texts.size(); ++index) {
            MeetingSegment segment;
            segment.id = QUuid::createUuid();
            segment.speakerID = QStringLiteral("you");
            segment.start = double(index);
            segment.end = double(index) + 1;
            segment.text = texts.at(index);
            record.segments.append(segment);
        }
        return record;
    }

    static MeetingCoachTopic topicNote(const QString &title, const QString &keywords, const QString &note)
    {
        return {QUuid::createUuid(), title, keywords, note};
    }

    QTemporaryDir m_directory;
    ManualCoachTimers m_timers;
    std::shared_ptr<FakeCoachModel> m_model = std::make_shared<FakeCoachModel>();
};

} // namespace vrell::testing
