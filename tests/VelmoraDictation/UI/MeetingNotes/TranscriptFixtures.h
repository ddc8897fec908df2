/*
 * Keeps a meeting record and builds a shown transcript view from it on first use; tests fill the
 * record first, and push later changes with update().
 */
#pragma once

#include "MeetingFixtures.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vrell::testing {

// A transcript view of one record in an active window, with the rename
// requests it made.
class TranscriptViewFixture : public ::testing::Test {
protected:
    // The highlighted ids count only in the call that creates the view; later calls return the
    // same view and ignore them. Resetting m_view makes the next call build a new one.
    MeetingTranscriptView &view(const QSet<QUuid> &highlighted = {})
    {
        if (!m_view) {
            m_view = std::make_unique<MeetingTranscriptView>(
                record, highlighted, [this](const QString &speakerID) { renamed << speakerID; });
            m_view->resize(800, 600);
            m_view->show();
            QApplication::setActiveWindow(m_view.get());
            QTest::qWait(0);
        }
        return *m_view;
    }

    // A line from "others" every ten seconds.
    void addLines(int count)
    {
        for (int index = 0; index < count; ++index) {
            // Numbering continues from the lines already there: after three lines, the next is
            // number 3, from "you", starting at 30 seconds.
            const qsizetype number = record.segments.size();
            record.segments.append(segment(number % 3 == 0 ? QStringLiteral("you") : QStringLiteral("others"),
                                           double(number) * 10,
                                           QStringLiteral("Line %1 of the meeting, long enough to wrap onto a second "
                                                          "line in a narrow window.")
                                               .arg(number)));
        }
    }

    void update()
    {
        view().setRecord(record);
        QTest::qWait(0);
    }

    MeetingRecord record = meeting(idA, 0);
    QStringList renamed;
    // Declared last and so destroyed first, while renamed, which its callback writes to, still
    // exists.
    std::unique_ptr<MeetingTranscriptView> m_view;
};

} // namespace vrell::testing
