#pragma once

#include "FakeMeetingNotesCoordinator.h"
#include "MeetingFixtures.h"
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "UI/MeetingNotes/MeetingRecordView.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "WaitForEvent.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {

// Stands in for the transcript tab: keeps the marks it was built with.
class FakeTranscriptView final : public MeetingRecordView {
public:
    explicit FakeTranscriptView(QSet<QUuid> marked)
        : highlighted(std::move(marked))
    {
    }
    void setRecord(const MeetingRecord &) override { }
    QSet<QUuid> highlighted;
};

// A finished meeting with three transcript lines, a separated speaker and
// notes whose texts and action items the test sets.
inline MeetingRecord finishedMeeting()
{
    MeetingRecord record = meeting(idA, 0, QStringLiteral("Planning"));
    record.endedAt = 600;
    record.roster.insert(QStringLiteral("speaker-1"), QStringLiteral("Speaker 1"));
    record.segments = {segment(QStringLiteral("you"), 0, QStringLiteral("Let us plan.")),
                       segment(QStringLiteral("speaker-1"), 5, QStringLiteral("I will send the deck.")),
                       segment(QStringLiteral("speaker-1"), 9, QStringLiteral("By Friday."))};
    return record;
}

inline MeetingActionItem actionItem(const QString &task, MeetingGrounding grounding = MeetingGrounding::grounded)
{
    MeetingActionItem item;
    item.id = QUuid::createUuid();
    item.task = task;
    item.grounding = grounding;
    return item;
}

// A detail view over the fake coordinator, hosting the real summary tab,
// shown in its own window so that its sheets can open over it.
class MeetingDetailFixture : public ::testing::Test {
protected:
    MeetingDetailView &open(const MeetingRecord &record)
    {
        MeetingDetailHostedViews hosted;
        hosted.summary = &MeetingSummaryTab::make;
        hosted.transcript = [this](const MeetingRecord &, const QSet<QUuid> &marked, auto) {
            ++transcriptsBuilt;
            transcript = new FakeTranscriptView(marked);
            return transcript.data();
        };
        m_view = std::make_unique<MeetingDetailView>(coordinator, record, hosted);
        m_view->resize(900, 700);
        m_view->show();
        return *m_view;
    }

    MeetingDetailView &view() { return *m_view; }
    MeetingSummaryTab &tab() { return *m_view->findChild<MeetingSummaryTab *>(); }

    void publish(const MeetingRecord &record)
    {
        coordinator.recordList = {record};
        m_view->setRecord(record);
    }

    // Waits until the view's running operation, if any, has ended.
    bool operationEnds()
    {
        return vrell::testing::waitWithin([this] { return !m_view->hasOperation(); }, 5000);
    }

    // The texts a user reads under `root`: labels and buttons not hidden.
    static QStringList texts(const QWidget *root)
    {
        QStringList found;
        for (const QWidget *widget : root->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(root->window()) && widget != root)
                continue;
            if (const auto *label = qobject_cast<const QLabel *>(widget))
                found << label->text();
            else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
                found << button->text();
        }
        return found;
    }

    FakeMeetingNotesCoordinator coordinator;
    QPointer<FakeTranscriptView> transcript;
    int transcriptsBuilt = 0;

private:
    std::unique_ptr<MeetingDetailView> m_view;
};

} // namespace vrell::testing
