/*
 * Checks how Permissions turns a probe's answers into statuses, keeps those answers, refreshes
 * them and delivers the results of requests. Fake probes stand in for the desktop: a test changes
 * what the probe reports, asks again and compares the status or the number of questions the probe
 * was asked. In each test the probe is declared before the Permissions built on it, so it outlives
 * them. The last test holds a question open to show that destroying Permissions waits for it.
 */
#include "Permissions/Permissions.h"
#include "FakePrivacyProbe.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

using namespace vrell;

TEST(Permissions, StatusesFollowWhatTheDesktopAllows)
{
    vrell::testing::FakePrivacyProbe probe;
    const Permissions permissions(probe);
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Granted);
    EXPECT_TRUE(permissions.allGranted());

    probe.accessibility = false;
    EXPECT_EQ(permissions.accessibilityStatus(), PermissionStatus::Denied);
    EXPECT_FALSE(permissions.allGranted());

    // Accessibility is granted again, so the refusal below can only come from the microphone.
    probe.accessibility = true;
    probe.audioSource = false;
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Denied);
    EXPECT_FALSE(permissions.allGranted());

    // The source is still missing here, so this also shows that an absent sound server takes
    // precedence over an absent source: NotDetermined, not Denied.
    probe.soundServer = false;
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::NotDetermined)
        << "without a sound server nothing was refused";
    EXPECT_FALSE(permissions.allGranted());

    EXPECT_EQ(permissions.calendarsStatus(), PermissionStatus::Granted);
    EXPECT_EQ(permissions.remindersStatus(), PermissionStatus::Granted);
    // One calendar store answers for both calendars and reminders, so both statuses change with
    // this field.
    probe.calendarStore = false;
    EXPECT_EQ(permissions.calendarsStatus(), PermissionStatus::Denied) << "no calendar service to read";
    EXPECT_EQ(permissions.remindersStatus(), PermissionStatus::Denied);
}

TEST(Permissions, RawValuesRoundTripExactly)
{
    for (const PermissionStatus status : PermissionStatuses::allCases)
        EXPECT_EQ(PermissionStatuses::fromRawValue(PermissionStatuses::rawValue(status)), status);
    // The round trip would pass with any consistent spelling; this fixes the actual string. The
    // next check shows that matching is case-sensitive and that unknown text gives no status.
    EXPECT_EQ(PermissionStatuses::rawValue(PermissionStatus::NotDetermined), QStringLiteral("notDetermined"));
    EXPECT_EQ(PermissionStatuses::fromRawValue(QStringLiteral("NotDetermined")), std::nullopt);
}

TEST(Permissions, RequestCompletionsRunOnTheMainThread)
{
    vrell::testing::FakePrivacyProbe probe;
    const Permissions permissions(probe);
    std::optional<bool> microphone;
    std::optional<bool> calendars;
    QThread *microphoneThread = nullptr;
    permissions.requestMicrophone([&](bool granted) {
        microphone = granted;
        microphoneThread = QThread::currentThread();
    });
    permissions.requestCalendars([&](bool granted) { calendars = granted; });
    // Tests that both answers have arrived, not that they are true: an optional holding false also
    // ends the wait.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return microphone && calendars; }));
    EXPECT_EQ(microphone, true);
    EXPECT_EQ(microphoneThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(calendars, true);
    EXPECT_TRUE(runBlocking(permissions.requestReminders()));

    probe.calendarStore = false;
    // Cleared so that the wait below cannot be satisfied by the earlier answer.
    calendars.reset();
    QThread *calendarsThread = nullptr;
    permissions.requestCalendars([&](bool granted) {
        calendars = granted;
        calendarsThread = QThread::currentThread();
    });
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return calendars.has_value(); }));
    EXPECT_EQ(calendars, false);
    EXPECT_EQ(calendarsThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(runBlocking(permissions.requestCalendars()));
    EXPECT_FALSE(runBlocking(permissions.requestReminders()));
}

TEST(Permissions, SystemAudioObservationIsNeverTorn)
{
    vrell::testing::FakePrivacyProbe probe;
    Permissions permissions(probe);
    EXPECT_EQ(permissions.observedSystemAudioStatus(), PermissionStatus::NotDetermined);
    std::thread granted([&] {
        for (int i = 0; i < 1000; ++i)
            permissions.recordSystemAudioStatus(PermissionStatus::Granted);
    });
    std::thread denied([&] {
        for (int i = 0; i < 1000; ++i)
            permissions.recordSystemAudioStatus(PermissionStatus::Denied);
    });
    granted.join();
    denied.join();
    // Either thread may write last, so both values are valid. NotDetermined would mean that the
    // recorded values were lost.
    const PermissionStatus last = permissions.observedSystemAudioStatus();
    EXPECT_TRUE(last == PermissionStatus::Granted || last == PermissionStatus::Denied);
}

TEST(Permissions, AnswersAreKeptUntilTheDesktopReportsAChange)
{
    vrell::testing::FakePrivacyProbe probe;
    Permissions permissions(probe);
    // A menu rebuilt on every state change and a download reporting progress.
    for (int ask = 0; ask < 200; ++ask) {
        EXPECT_TRUE(permissions.allGranted());
        EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Granted);
    }
    // The 200 rounds need the microphone answer 400 times, twice in each round, yet the probe is
    // asked once.
    EXPECT_EQ(probe.audioSourceQuestions, 1);
    EXPECT_EQ(probe.accessibilityQuestions, 1);

    // A microphone unplugged: the sound server says so and the next question asks again.
    probe.audioSource = false;
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Denied);
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Denied);
    // Only the first of the two calls above reached the probe; a refusal is kept just as a grant
    // is.
    EXPECT_EQ(probe.audioSourceQuestions, 2);

    permissions.recheck();
    EXPECT_EQ(permissions.accessibilityStatus(), PermissionStatus::Granted);
    EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Denied);
    // Nothing changed in the probe, but recheck makes each answer be asked for once more: 2
    // becomes 3 here, and 1 becomes 2 for accessibility.
    EXPECT_EQ(probe.audioSourceQuestions, 3);
    EXPECT_EQ(probe.accessibilityQuestions, 2);
}

TEST(Permissions, AMicrophoneRequestRefreshesTheKeptAnswerAndTheWatchEndsWithThePermissions)
{
    vrell::testing::FakePrivacyProbe probe;
    {
        // The inner block ends the permissions while the probe lives on, so the probe can still be
        // asked whether it is watched.
        Permissions permissions(probe);
        EXPECT_TRUE(probe.isWatched());
        EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Granted);
        probe.announceChange();
        std::optional<bool> granted;
        permissions.requestMicrophone([&](bool answer) { granted = answer; });
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return granted.has_value(); }));
        EXPECT_EQ(granted, true);
        EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Granted);
        // The first status and the request account for the two questions; the status after the
        // request reuses its answer.
        EXPECT_EQ(probe.audioSourceQuestions, 2);
    }
    EXPECT_FALSE(probe.isWatched());
}

namespace {

// Test double: the calendar question waits until the permissions end (their
// end stops the change watch), so a request is still asking at that moment.
class AskingWhileTheyEndProbe final : public PrivacyProbe {
public:
    std::atomic<bool> asking = false;
    std::atomic<bool> answered = false;

    AudioSourceAccess audioSourceAccess() override { return AudioSourceAccess::Available; }
    bool canDriveAccessibility() override { return true; }
    bool canReachCalendarStore() override
    {
        // Set before blocking, so the test can tell that the question is under way.
        asking = true;
        std::unique_lock lock(m_lock);
        // Waiting releases the lock, which watchChanges needs. The predicate also covers a watch
        // that ended before this wait began.
        m_ending.wait(lock, [this] { return m_ended; });
        answered = true;
        return true;
    }
    void watchChanges(std::function<void()> changed) override
    {
        // A non-empty callback starts a watch and is ignored; an empty one ends it and releases
        // the waiting question.
        if (changed)
            return;
        const std::lock_guard lock(m_lock);
        m_ended = true;
        m_ending.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ending;
    // Guarded by m_lock and never set back, so later questions return at once.
    bool m_ended = false;
};

} // namespace

TEST(Permissions, EndingWaitsForRequestsStillAskingTheDesktop)
{
    AskingWhileTheyEndProbe probe;
    auto permissions = std::make_unique<Permissions>(probe);
    permissions->requestCalendars([](bool) {});
    // Without this wait the permissions could end before the question had begun, and nothing would
    // be tested.
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return probe.asking.load(); }));
    // The watch has to be stopped before the running request is waited for; in the opposite order
    // each would wait for the other forever.
    permissions.reset();
    EXPECT_TRUE(probe.answered) << "the probe, which may go next, was still in use";
}
