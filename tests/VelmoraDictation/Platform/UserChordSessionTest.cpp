// The dictation keys' session as the user's hands give them, over a double of
// the desktop's session: an end of the chord that a release of ours caused is
// not the user's release.
#include "Platform/Linux/UserChordSession.h"
#include "FakePortalShortcutSession.h"
#include "Keys/KeyVocabulary.h"
#include "ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <optional>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Plays timed key events through a UserChordSession and checks which ends of the chord it tells as
// releases. Each table case moves a manual clock step by step and either drives the desktop double
// or changes what the callback answers about our own last release. The session's signals, turned
// into milliseconds from the press, must equal the expected times. A second test binds the chord
// again while an end is held back and expects that end to be dropped.
PortalShortcut dictationChord()
{
    return {QStringLiteral("dictation"), QStringLiteral("Dictation"), QStringLiteral("CTRL+ALT+D"),
            KeyChord{KeyCode::D, ModifierFlag::Control | ModifierFlag::Option}};
}

// What the session tells, each at its moment after the press.
struct Told {
    QList<milliseconds> presses;
    QList<milliseconds> releases;
    bool operator==(const Told &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Told's namespace; a
// mismatch then reads as "presses {0 650 690} releases {2000}" instead of raw bytes.
void PrintTo(const Told &told, std::ostream *out)
{
    const auto list = [](const QList<milliseconds> &times) {
        QStringList texts;
        for (milliseconds time : times)
            texts.append(QString::number(time.count()));
        return texts.join(QLatin1Char(' ')).toStdString();
    };
    *out << "presses {" << list(told.presses) << "} releases {" << list(told.releases) << "}";
}

TEST(UserChordSession, AnEndOfTheChordThatAReleaseOfOursCausedIsNotTheUsersRelease)
{
    enum class Hand { press, release, ourReleaseOnItsWay, ourReleaseTaken, timePasses };
    struct Step {
        milliseconds at;
        Hand what;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        Told told;
    };
    using enum Hand;
    // In the third case the end at 1ms comes while our release is on its way, so it is held back,
    // and the press at 650ms shows the chord still down: only the end at 2000ms is told. In the
    // fourth no press follows the end at 3ms, so it is told late, stamped 1000ms, when time
    // passes.
    const QList<Case> cases{
        {"no key of ours: each release is the user's", {{0ms, press}, {60ms, release}}, {{0ms}, {60ms}}},
        {"ours answered long before the press",
         {{-400ms, ourReleaseOnItsWay}, {-390ms, ourReleaseTaken}, {0ms, press}, {2000ms, release}},
         {{0ms}, {2000ms}}},
        {"ours on its way as the chord comes down, held on past the repeat",
         {{-2ms, ourReleaseOnItsWay},
          {0ms, press},
          {1ms, release},
          {8ms, ourReleaseTaken},
          {650ms, press},
          {690ms, press},
          {2000ms, release}},
         {{0ms, 650ms, 690ms}, {2000ms}}},
        {"ours answered just before the press, let go of before any repeat",
         {{-12ms, ourReleaseOnItsWay}, {-1ms, ourReleaseTaken}, {0ms, press}, {3ms, release}, {1000ms, timePasses}},
         {{0ms}, {1000ms}}},
        {"a release of the user's well after ours",
         {{-2ms, ourReleaseOnItsWay}, {0ms, press}, {4ms, ourReleaseTaken}, {300ms, release}},
         {{0ms}, {300ms}}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ManualClock clock;
        // A second ahead, because steps may precede the press, by up to 400ms here, and the clock
        // only moves forward from its start.
        const Clock::MonotonicTime pressedAt = clock.monotonicNow() + 1s;
        FakePortalShortcutSession desktop(clock);
        desktop.bind({dictationChord()});
        desktop.answer();
        std::optional<Clock::MonotonicTime> ownRelease;
        bool ownReleaseOnItsWay = false;
        // While our release is on its way this answers the present moment; afterwards the time it
        // was taken, or nothing if there was none.
        UserChordSession session(desktop, [&]() -> std::optional<Clock::MonotonicTime> {
            return ownReleaseOnItsWay ? std::optional(clock.monotonicNow()) : ownRelease;
        });
        Told told;
        const auto moment = [&](quint64 arrivedAt) {
            return std::chrono::duration_cast<milliseconds>(Clock::MonotonicTime{std::chrono::nanoseconds(arrivedAt)}
                                                            - pressedAt);
        };
        QObject::connect(&session, &PortalShortcutSession::activated,
                         [&](const QString &, quint64, quint64 arrivedAt) { told.presses.append(moment(arrivedAt)); });
        QObject::connect(&session, &PortalShortcutSession::deactivated,
                         [&](const QString &, quint64, quint64 arrivedAt) { told.releases.append(moment(arrivedAt)); });

        for (const Step &step : testCase.steps) {
            // Steps must be listed in time order, since each advances by the difference from now:
            // -12ms to -1ms moves 11ms.
            clock.advance(std::chrono::duration_cast<milliseconds>(pressedAt + step.at - clock.monotonicNow()));
            switch (step.what) {
            case press:
                desktop.press(0);
                break;
            case release:
                desktop.release(0);
                break;
            case ourReleaseOnItsWay:
                ownReleaseOnItsWay = true;
                break;
            case ourReleaseTaken:
                ownReleaseOnItsWay = false;
                ownRelease = clock.monotonicNow();
                break;
            case timePasses:
                desktop.timePassed();
                break;
            }
        }
        EXPECT_EQ(told, testCase.told);
    }
}

TEST(UserChordSession, AChordBoundAnewForgetsAnEndItAwaitedARepeatFor)
{
    ManualClock clock;
    FakePortalShortcutSession desktop(clock);
    desktop.bind({dictationChord()});
    desktop.answer();
    // Answers the present moment whenever asked, so the release below looks like one we caused and
    // is held back for a repeat.
    UserChordSession session(desktop, [&] { return std::optional(clock.monotonicNow()); });
    QSignalSpy bound(&session, &PortalShortcutSession::bound);
    QSignalSpy released(&session, &PortalShortcutSession::deactivated);

    desktop.press(0);
    desktop.release(0);
    session.bind({dictationChord()});
    desktop.answer();
    // Passes the whole wait for a repeat, so an empty list means the end was dropped, not still
    // pending.
    clock.advance(UserChordSession::repeatComesWithin);
    desktop.timePassed();
    EXPECT_EQ(bound.size(), 1);
    EXPECT_TRUE(released.isEmpty()) << "a session bound anew tells no release of a key held before";
}

} // namespace
} // namespace vrell::testing
