/*
 * Builds a coordinator whose surroundings a test controls through the fixture's members. A test
 * adjusts them, calls make(), and then drives the coordinator through subject() or the helpers,
 * which all need make() to have run. The engine, summarizer and process list remain reachable
 * through shared pointers, so they can be scripted and inspected while the coordinator runs. Time
 * moves only when the test advances the manual clock, whereas waits for asynchronous work have a
 * limit of 5000 milliseconds.
 */
#pragma once

// The coordinator over doubles of its engine, sessions, summarizer, coach and
// dictation, with the real store in a private folder and the real detector on
// a manual clock.
#include "FakeAudioProcessList.h"
#include "FakeIndicatorPlatform.h"
#include "FakeMeetingCollaborators.h"
#include "ManualClock.h"
#include "ManualIndicatorTimers.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Meetings/MeetingApp.h"
#include "Meetings/MeetingStoreError.h"
#include "ReferenceDate.h"
#include "RunBlocking.h"
#include "Support/SettingsStore.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {

using namespace std::chrono_literals;
using testing::FakeAudioProcessList;
using testing::FakeGate;
using testing::FakeMeetingCoach;
using testing::FakeMeetingDictation;
using testing::FakeMeetingEngine;
using testing::FakeMeetingSession;
using testing::FakeMeetingSummarizer;
using Phase = MeetingCoordinatorPhase;

inline const AudioProcess zoomCall{4100, "zoom", "", "", true, true};

// Takes its arguments by value so they live in the coroutine while it is held. The answer is
// therefore fixed when the question is asked: changing `microphoneGranted` before the gate opens
// does not alter a pending one.
inline QCoro::Task<bool> answerMicrophone(FakeGate gate, bool granted)
{
    QCoro::Task<void> waiting = gate.pass();
    co_await waiting;
    co_return granted;
}

// Lasts one second, so a start of 12 ends at 13. The speaker "you" goes on the own track and any
// other name on the others' track; each call makes a new id.
inline MeetingSegment segment(const QString &text, double start, const QString &speaker = QStringLiteral("you"))
{
    MeetingSegment made;
    made.id = QUuid::createUuid();
    made.track = speaker == QStringLiteral("you") ? MeetingTrack::you : MeetingTrack::others;
    made.speakerID = speaker;
    made.start = start;
    made.end = start + 1;
    made.text = text;
    return made;
}

// The content is not decodable audio, so these files suit only checks on whether they exist. A
// failed assertion leaves this helper, not the calling test.
inline void writeTrackFiles(const QString &directory)
{
    for (const char *name : {"you.caf", "others.caf"}) {
        QFile file(QDir(directory).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
    }
}

// True if either file is left, so a false result proves that both are gone.
inline bool trackFilesExist(const QString &directory)
{
    return QFile::exists(QDir(directory).filePath(QStringLiteral("you.caf")))
        || QFile::exists(QDir(directory).filePath(QStringLiteral("others.caf")));
}

class MeetingCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { settings.setMeetingNotesEnabled(true); }

    // Builds the coordinator over the doubles as the test left them.
    MeetingNotesCoordinator &make(bool withPanel = false, bool withDictation = true)
    {
        auto coachDouble = std::make_unique<FakeMeetingCoach>();
        // The coordinator takes ownership below, so this raw pointer is valid only as long as that
        // coordinator lives.
        coach = coachDouble.get();
        std::optional<IndicatorPanelServices> panel;
        if (withPanel)
            panel.emplace(IndicatorPanelServices{clock, timers, idleTime, display});
        // The callbacks capture the fixture, so `availability`, `microphoneGranted`, `authorized`
        // and `clipboardAccepts` are read at each call and may change after make(). `panel` and
        // `languageModel` are handed over now, so they must be settled beforehand. On a second
        // make(), the new coordinator is built before the old one is destroyed.
        coordinator = std::make_unique<MeetingNotesCoordinator>(MeetingNotesCoordinator::Collaborators{
            QStringLiteral("user-1"),
            settings,
            withDictation ? &dictation : nullptr,
            std::make_unique<MeetingStore>(QStringLiteral("user-1"), directory.filePath(QStringLiteral("state"))),
            engine,
            summarizer,
            [this] { return availability; },
            std::move(coachDouble),
            std::make_unique<AudioProcessWatcher>(std::make_unique<FakeAudioProcessList>(processes), 0ms),
            MeetingDetectionCore(MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0),
            [this] { return answerMicrophone(microphoneGate, microphoneGranted); },
            [this] { return authorized; },
            panel,
            clock,
            [this](const QString &text) {
                // Recorded even when the clipboard is set to refuse, so a test can see what was
                // attempted.
                copied << text;
                return clipboardAccepts;
            },
            languageModel,
        });
        return *coordinator;
    }

    MeetingNotesCoordinator &subject() { return *coordinator; }

    // A manual offer accepted and recording.
    QUuid startRecording(bool microphoneOnly = false)
    {
        subject().requestManualStart(microphoneOnly);
        subject().acceptConsent();
        // An expectation, since a function that returns a value cannot use ASSERT. On a timeout
        // the test goes on, with a null id if no meeting is active.
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return subject().phase() == Phase::recording; }, 5000));
        return subject().activeMeetingID().value_or(QUuid());
    }

    // Throws when there is no such record, which ends the test with an error instead of reading an
    // empty value.
    MeetingRecord stored(const QUuid &id) const { return coordinator->store().record(id).value(); }

    double seconds() const { return ReferenceDate::secondsSinceReference(clock.now()); }

    // The watcher reads the processes after a change notice, `later` than before.
    void deliverReadingAt(std::chrono::milliseconds later)
    {
        // The clock moves before the notice, so the reading is taken at the new time.
        clock.advance(later);
        // Noted before the notice, so a quick read is not missed: with 4 reads so far, the wait
        // ends at the fifth.
        const int before = processes->reads;
        processes->changed();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return processes->reads > before; }, 5000));
    }

    // Declared ahead of `defaults`, whose file lies in it; likewise `defaults` precedes
    // `settings`, and `clock` precedes `timers`.
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SettingsStore settings{defaults, {}};
    testing::ManualClock clock;
    testing::ManualIndicatorTimers timers{clock};
    testing::FakeInputIdleTime idleTime;
    testing::FakeDisplayAccessibility display;
    std::shared_ptr<FakeMeetingEngine> engine = std::make_shared<FakeMeetingEngine>();
    std::shared_ptr<FakeMeetingSummarizer> summarizer = std::make_shared<FakeMeetingSummarizer>();
    // None unless a test fetches the language model with the preparation.
    std::shared_ptr<LanguageModelDownloading> languageModel;
    // Shared with the process list inside the watcher, so a test can edit the processes and
    // announce the change from here.
    std::shared_ptr<FakeAudioProcessList::State> processes = std::make_shared<FakeAudioProcessList::State>();
    FakeMeetingDictation dictation;
    FakeMeetingCoach *coach = nullptr;
    MeetingSummaryAvailability availability = MeetingSummaryAvailability::available();
    bool authorized = true;
    bool microphoneGranted = true;
    FakeGate microphoneGate;
    bool clipboardAccepts = true;
    QStringList copied;
    // Last, so it is destroyed first, while the members it uses still exist.
    std::unique_ptr<MeetingNotesCoordinator> coordinator;
};

} // namespace vrell
