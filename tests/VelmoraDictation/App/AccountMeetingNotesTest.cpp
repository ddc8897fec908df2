/*
 * Checks how AccountMeetingNotes looks after a meeting coordinator, using a fake that logs its
 * calls. install() takes ownership and connects the dictation shortcut, the request to open the
 * workspace and the phase. retire() leaves current() null but keeps the coordinator until its
 * shutdown has ended, and in that time its phase is no longer passed on. Callers can await the
 * pending shutdowns through shutdowns() and allEnded().
 */
#include "App/AccountMeetingNotes.h"

#include "FakeAccountSet.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "WaitForEvent.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using Phase = MeetingCoordinatorPhase;

class AccountMeetingNotesTest : public ::testing::Test {
protected:
    // Installs a coordinator for "a" and returns it.
    FakeMeetingNotes &install(bool shutsDownAtOnce = true)
    {
        auto coordinator = std::make_unique<FakeMeetingNotes>(QStringLiteral("a"));
        coordinator->shutsDownAtOnce = shutsDownAtOnce;
        // The reference is taken before the pointer is moved away. It stays usable while
        // meetingNotes keeps the coordinator, which ends after a retired one has shut down.
        FakeMeetingNotes &installed = *coordinator;
        meetingNotes.install(std::move(coordinator), dictation);
        return installed;
    }

    // Declaration order matters: the settings and history need the directory, and dictation needs
    // both of them. Being last, meetingNotes is destroyed first, while the dictation it was
    // connected to still exists.
    QTemporaryDir directory;
    QSettings defaults{directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SettingsStore settings{defaults, {}};
    HistoryStore history{directory.filePath(QStringLiteral("history.json"))};
    FakeAccountDictation dictation{settings, history, [] { return true; }};
    AccountMeetingNotes meetingNotes;
};

TEST_F(AccountMeetingNotesTest, NoCoordinatorLeavesEverythingANoOp)
{
    // A null coordinator is a valid argument. It leaves the shortcut callback unset, and toggling,
    // declining and retiring then have nothing to act on.
    meetingNotes.install(nullptr, dictation);
    EXPECT_EQ(meetingNotes.current(), nullptr);
    EXPECT_FALSE(dictation.onMeetingShortcut);
    meetingNotes.toggle();
    meetingNotes.decline();
    meetingNotes.retire(QStringLiteral("a"));
    EXPECT_EQ(meetingNotes.retiringCount(), 0u);
}

TEST_F(AccountMeetingNotesTest, WiresTheShortcutTheWorkspaceRequestAndThePhase)
{
    FakeMeetingNotes &coordinator = install();
    EXPECT_EQ(meetingNotes.current(), &coordinator);
    dictation.onMeetingShortcut();
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("handleShortcut")});

    QSignalSpy open(&meetingNotes, &AccountMeetingNotes::openRequested);
    coordinator.onOpenMeetingNotes();
    EXPECT_EQ(open.count(), 1);

    QSignalSpy phase(&meetingNotes, &AccountMeetingNotes::phaseChanged);
    coordinator.setPhase(Phase::recording);
    // The signal is not sent from within setPhase(). It arrives once the event loop runs, so it is
    // awaited on the next line.
    EXPECT_EQ(phase.count(), 0) << "on a later turn";
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return phase.count() == 1; }, 10000));
}

TEST_F(AccountMeetingNotesTest, TheToggleFollowsThePhase)
{
    FakeMeetingNotes &coordinator = install();
    // One row of the table: the coordinator's state, and the calls one toggle must make, in that
    // order.
    struct Case {
        Phase phase;
        bool preparingModels;
        QStringList calls;
    };
    // Preparing is split by whether models are still being made ready. If so, the toggle cancels
    // that and then declines consent; if not, it stops the meeting. While finishing, the toggle
    // does nothing.
    const QList<Case> cases{
        {Phase::idle, false, {QStringLiteral("requestManualStart")}},
        {Phase::offered, false, {QStringLiteral("showConsent:focus")}},
        {Phase::preparing, true, {QStringLiteral("cancelPreparation"), QStringLiteral("declineConsent")}},
        {Phase::preparing, false, {QStringLiteral("stop")}},
        {Phase::recording, false, {QStringLiteral("stop")}},
        {Phase::finishing, false, {}},
    };
    for (const Case &test : cases) {
        coordinator.calls.clear();
        coordinator.currentPhase = test.phase;
        coordinator.preparing = test.preparingModels;
        meetingNotes.toggle();
        EXPECT_EQ(coordinator.calls, test.calls) << int(test.phase);
    }
    coordinator.calls.clear();
    meetingNotes.decline();
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("declineConsent")});
}

TEST_F(AccountMeetingNotesTest, ARetiredCoordinatorIsKeptUntilItHasShutDown)
{
    // Passing false keeps the shutdown pending. The QPointer becomes null when the coordinator is
    // deleted, which the last wait relies on.
    QPointer<FakeMeetingNotes> coordinator = &install(false);
    QSignalSpy phase(&meetingNotes, &AccountMeetingNotes::phaseChanged);
    meetingNotes.retire(QStringLiteral("account-a"));
    EXPECT_EQ(meetingNotes.current(), nullptr);
    EXPECT_TRUE(coordinator->invalidated);
    EXPECT_EQ(coordinator->shutdowns, 1);
    EXPECT_EQ(meetingNotes.retiringCount(), 1u);
    EXPECT_EQ(meetingNotes.unfinishedAccounts(), QStringList{QStringLiteral("account-a")});

    // Changes the phase after retirement. The signal count is checked at the very end, when the
    // event loop has had time to deliver a report.
    coordinator->setPhase(Phase::finishing);
    const QList<AsyncEvent> shutdowns = meetingNotes.shutdowns();
    ASSERT_EQ(shutdowns.size(), 1);
    bool ended = false;
    // The events are passed by value so that the coroutine keeps its own copy while suspended. The
    // lambda captures nothing, since the closure is gone after this statement, and the flag it
    // refers to outlives the wait below.
    [](QList<AsyncEvent> events, bool &ended) -> QCoro::Task<void> {
        co_await AccountMeetingNotes::allEnded(events);
        ended = true;
    }(shutdowns, ended);
    // Lets the event loop run for a while, to show that allEnded() is really waiting and has not
    // merely had no turn yet.
    QTest::qWait(50);
    EXPECT_FALSE(ended);

    coordinator->finishShutdown();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return ended && coordinator.isNull(); }, 10000));
    EXPECT_EQ(meetingNotes.retiringCount(), 0u);
    EXPECT_EQ(phase.count(), 0) << "a retired coordinator's phase is not reported";
}

} // namespace
} // namespace vrell::testing
