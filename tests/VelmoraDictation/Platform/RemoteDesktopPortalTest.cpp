// The remote-desktop portal's session, the consent it keeps, the clipboard
// portal inside it and the typing-access check, over a double of the
// desktop's portals on a private session bus.
#include "Platform/Linux/RemoteDesktopPortal.h"
#include "AccessibilityBusDouble.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "FakeKeychain.h"
#include "FakePortalShortcutSession.h"
#include "Injection/TextInjector.h"
#include "Keys/KeyVocabulary.h"
#include "ManualClock.h"
#include "Platform/Linux/KdeActiveLayout.h"
#include "Platform/Linux/LinuxPrivacyProbe.h"
#include "Platform/Linux/PortalClipboardPasteboard.h"
#include "Platform/Linux/WaylandKeyEventPoster.h"
#include "Platform/Linux/WaylandKeymap.h"
#include "Platform/Linux/WindowActivations.h"
#include "RemoteDesktopPortalDouble.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vrell {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeychain;
using testing::FakePortalShortcutSession;
using testing::ManualClock;
using testing::RemoteDesktopPortalDouble;
using testing::waitForEvent;
using testing::waitWithin;

std::optional<QString> keptGrant(FakeKeychain &keychain)
{
    const auto kept = keychain.read(RemoteDesktopPortal::grantService(), RemoteDesktopPortal::grantAccount());
    if (kept.status != Keychain::Status::Success)
        return std::nullopt;
    return QString::fromUtf8(kept.secret);
}

bool startSession(RemoteDesktopPortal &session)
{
    session.start();
    return waitForEvent([&] { return session.state() != RemoteDesktopPortal::State::Starting; })
        && session.state() == RemoteDesktopPortal::State::Started;
}

// Waits until the portal has taken every key given so far.
bool keysTaken(RemoteDesktopPortal &session)
{
    bool taken = false;
    QObject context;
    session.whenKeysTaken(&context, [&] { taken = true; });
    return waitForEvent([&] { return taken; });
}

// A desktop that keeps consent: the token it gives is kept, passed on at the
// next start (asking for the consent to be kept again) and replaced by the
// next one, so the user is asked once.
TEST(RemoteDesktopPortal, AKeptConsentIsPassedOnAtTheNextStartAndReplaced)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 2});
    ASSERT_TRUE(portal.isRegistered());
    FakeKeychain keychain;
    {
        RemoteDesktopPortal first(QDBusConnection::sessionBus(), &keychain);
        ASSERT_TRUE(startSession(first));
    }
    ASSERT_EQ(portal.selectedDevices.size(), 1);
    EXPECT_EQ(portal.selectedDevices[0].value(QStringLiteral("persist_mode")).toUInt(), 2U);
    EXPECT_FALSE(portal.selectedDevices[0].contains(QStringLiteral("restore_token")));
    EXPECT_EQ(keptGrant(keychain), QStringLiteral("restore-1"));

    RemoteDesktopPortal next(QDBusConnection::sessionBus(), &keychain);
    ASSERT_TRUE(startSession(next));
    ASSERT_EQ(portal.selectedDevices.size(), 2);
    EXPECT_EQ(portal.selectedDevices[1].value(QStringLiteral("restore_token")).toString(), QStringLiteral("restore-1"));
    EXPECT_EQ(portal.selectedDevices[1].value(QStringLiteral("persist_mode")).toUInt(), 2U);
    EXPECT_EQ(keptGrant(keychain), QStringLiteral("restore-2"));
    EXPECT_TRUE(next.notifyKey(47, true));
    EXPECT_TRUE(waitForEvent([&] { return portal.keycodes == QList<int>{47}; }));
}

// Keys not yet sent when the user presses keys they would join are dropped,
// but a key already pressed is still let go of, and those waiting for the
// keys to be taken are told.
TEST(RemoteDesktopPortal, DroppedKeysAreNeverSentButAPressedKeyIsReleased)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    ASSERT_TRUE(startSession(session));
    // Ctrl+V, then A: the first key goes out at once, the rest wait for its answer.
    for (const auto &[key, pressed] :
         {std::pair{29, true}, {47, true}, {47, false}, {29, false}, {30, true}, {30, false}})
        ASSERT_TRUE(session.notifyKey(key, pressed));
    bool taken = false;
    QObject context;
    session.whenKeysTaken(&context, [&] { taken = true; });
    EXPECT_TRUE(session.dropUnsentKeys());
    EXPECT_TRUE(waitForEvent([&] { return taken; }));
    EXPECT_EQ(portal.keycodes, QList<int>({29, -29}));
    EXPECT_FALSE(session.dropUnsentKeys());
    EXPECT_TRUE(session.notifyKey(30, true));
    EXPECT_TRUE(waitForEvent([&] { return portal.keycodes.size() == 3; }));
    EXPECT_EQ(portal.keycodes.last(), 30);
}

// Modifiers reach the portal side by side, every other key once the keys
// before it have been taken: a paste's modifier releases and its Ctrl
// together, V and its release each alone, then Ctrl's release with the
// Shift of a typed capital.
TEST(RemoteDesktopPortal, KeysWhoseOrderChangesNothingGoSideBySide)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    // A connection of its own: the bus answers a call within one connection itself.
    RemoteDesktopPortal session(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("typing")));
    ASSERT_TRUE(startSession(session));
    portal.holdsKeyAnswers = true;
    // By evdev code, negative: released. Ctrl+V after the other modifiers are
    // let go of, then "A" and "b".
    for (int key : {-42, -54, -56, -100, -125, -126, 29, 47, -47, -29, 42, 30, -30, -42, 48, -48})
        ASSERT_TRUE(session.notifyKey(std::abs(key), key > 0));
    const QList<QList<int>> rounds{
        {-42, -54, -56, -100, -125, -126, 29}, {47}, {-47}, {-29, 42}, {30}, {-30}, {-42}, {48}, {-48}};
    qsizetype arrived = 0;
    for (const QList<int> &round : rounds) {
        arrived += round.size();
        ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() >= arrived; }));
        EXPECT_FALSE(waitWithin([&] { return portal.keycodes.size() > arrived; }, 100));
        EXPECT_EQ(portal.keycodes.mid(arrived - round.size()), round);
        portal.answerKeys();
    }
    EXPECT_TRUE(keysTaken(session));
}

// Keys still unsent as the compositor makes another window active were meant
// for the window it left: they never go, but for the releases of keys of ours
// already down, and the drop is told. So were keys given once the switch had
// arrived but before the main thread heard of it; keys given after that go.
TEST(RemoteDesktopPortal, KeysUnsentAsAnotherWindowIsMadeActiveAreDroppedAndTheDropTold)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("typing")));
    ASSERT_TRUE(startSession(session));
    WindowActivations activations;
    session.followWindowActivations(activations);
    portal.holdsKeyAnswers = true;
    // Ctrl+V, then "a": Ctrl goes, V waits for it.
    for (int key : {29, 47, -47, -29, 30, -30})
        ASSERT_TRUE(session.notifyKey(std::abs(key), key > 0));
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() >= 1; }));
    EXPECT_FALSE(waitWithin([&] { return portal.keycodes.size() > 1; }, 100));
    activations.countArrival();
    ASSERT_TRUE(session.notifyKey(48, true));
    ASSERT_TRUE(session.notifyKey(48, false));
    portal.answerKeys();
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() >= 2; }));
    portal.answerKeys();
    ASSERT_TRUE(keysTaken(session));
    EXPECT_EQ(portal.keycodes, QList<int>({29, -29}));
    EXPECT_TRUE(session.dropUnsentKeys());
    EXPECT_FALSE(session.dropUnsentKeys());

    activations.countHeard();
    portal.holdsKeyAnswers = false;
    ASSERT_TRUE(session.notifyKey(30, true));
    ASSERT_TRUE(session.notifyKey(30, false));
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() == 4; }));
    EXPECT_EQ(portal.keycodes.mid(2), QList<int>({30, -30}));
    EXPECT_FALSE(session.dropUnsentKeys());
}

// Where the compositor's news can be made sure of up to a moment, a key press
// goes only once it is: a switch that arrives first drops it, and a release
// of a key already down goes regardless. The compositor's answer is played
// by the test.
TEST(RemoteDesktopPortal, AKeyPressWaitsUntilTheCompositorsNewsIsSureUpToItsMoment)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("typing")));
    ASSERT_TRUE(startSession(session));
    WindowActivations activations;
    QList<std::function<void()>> asked;
    activations.setArrivalsAwaiter([] {}, [&](QObject *, std::function<void()> then) { asked.append(then); });
    session.followWindowActivations(activations);
    const auto answer = [&] {
        if (!waitForEvent([&] { return !asked.isEmpty(); }))
            return false;
        asked.takeFirst()();
        return true;
    };

    // Ctrl+V: each press waits for its answer.
    for (int key : {29, 47, -47, -29})
        ASSERT_TRUE(session.notifyKey(std::abs(key), key > 0));
    EXPECT_FALSE(waitWithin([&] { return !portal.keycodes.isEmpty(); }, 100));
    ASSERT_TRUE(answer());
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() >= 1; }));
    ASSERT_TRUE(answer());
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() == 4; }));
    EXPECT_EQ(portal.keycodes, QList<int>({29, 47, -47, -29}));

    // Ctrl+V again, with the window switched before V's answer.
    portal.keycodes.clear();
    for (int key : {29, 47, -47, -29})
        ASSERT_TRUE(session.notifyKey(std::abs(key), key > 0));
    ASSERT_TRUE(answer());
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() >= 1; }));
    ASSERT_TRUE(waitForEvent([&] { return !asked.isEmpty(); }));
    activations.countArrival();
    ASSERT_TRUE(answer());
    ASSERT_TRUE(keysTaken(session));
    EXPECT_EQ(portal.keycodes, QList<int>({29, -29}));
    EXPECT_TRUE(session.dropUnsentKeys());
}

// A poster for `session` beside the dictation chord, bound as Ctrl+Alt+D on
// a shortcuts session whose clock the test moves.
struct ChordedPoster {
    explicit ChordedPoster(RemoteDesktopPortal &session)
        : poster(session, keymap, layout, shortcuts)
    {
        shortcuts.bind({PortalShortcut{QStringLiteral("dictation"),
                                       QString(),
                                       QStringLiteral("CTRL+ALT+D"),
                                       {KeyCode::D, ModifierFlag::Control | ModifierFlag::Option}}});
        shortcuts.answer();
    }

    ManualClock clock;
    FakePortalShortcutSession shortcuts{clock};
    WaylandKeymap keymap;
    KdeActiveLayout layout{QDBusConnection::sessionBus()};
    WaylandKeyEventPoster poster;
};

// A paste posted right after the dictation chord is let go of goes at once.
// One posted later, when the chord may be coming down again unseen, waits
// until it can no longer be; later still, it waits for what the desktop has
// said by then, and goes as soon as that is told. What waits as the chord
// comes back reaches the desktop not at all, and keys never go while the
// chord is down: posted then, they wait for its release.
TEST(WaylandKeyEventPoster, KeysWaitForTheDesktopsNewsAndNeverGoWhileTheChordIsDown)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    ASSERT_TRUE(startSession(session));
    ChordedPoster chorded(session);
    ManualClock &clock = chorded.clock;
    FakePortalShortcutSession &shortcuts = chorded.shortcuts;
    WaylandKeyEventPoster &poster = chorded.poster;
    // Ctrl+V after every other modifier is let go of, by evdev code (negative: released).
    const QList<int> paste{-42, -54, -56, -100, -125, -126, 29, 47, -47, -29};
    const auto delivered = [&] {
        bool taken = false;
        QObject context;
        poster.whenDelivered(&context, [&] { taken = true; });
        return waitForEvent([&] { return taken; });
    };
    const auto nothingArrives = [&] { return !waitWithin([&] { return !portal.keycodes.isEmpty(); }, 200); };

    ASSERT_TRUE(shortcuts.press(0));
    clock.advance(500ms);
    ASSERT_TRUE(shortcuts.release(0));
    clock.advance(WaylandKeyEventPoster::goAtOnceWithin - 1ms);
    shortcuts.newsOnItsWay = true;
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    ASSERT_TRUE(delivered());
    EXPECT_EQ(portal.keycodes, paste);
    shortcuts.newsOnItsWay = false;

    // While the chord may be coming down again unseen: until it can no longer be.
    portal.keycodes.clear();
    clock.advance(1ms);
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    EXPECT_TRUE(nothingArrives());
    clock.advance(WaylandKeyEventPoster::pressAgainWithin - WaylandKeyEventPoster::goAtOnceWithin - 1ms);
    shortcuts.timePassed();
    EXPECT_TRUE(nothingArrives());
    clock.advance(1ms);
    shortcuts.timePassed();
    ASSERT_TRUE(delivered());
    EXPECT_EQ(portal.keycodes, paste);

    // Later, with nothing said meanwhile: at once.
    portal.keycodes.clear();
    clock.advance(100ms);
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    ASSERT_TRUE(delivered());
    EXPECT_EQ(portal.keycodes, paste);

    // Later, with news on its way: the keys wait for it, and go once it is told.
    portal.keycodes.clear();
    shortcuts.newsOnItsWay = true;
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    EXPECT_TRUE(nothingArrives());
    shortcuts.newsOnItsWay = false;
    shortcuts.timePassed();
    ASSERT_TRUE(delivered());
    EXPECT_EQ(portal.keycodes, paste);

    // The news is the chord pressed again: what waits is dropped as the press
    // is heard, and nothing goes at its release.
    portal.keycodes.clear();
    shortcuts.newsOnItsWay = true;
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    shortcuts.newsOnItsWay = false;
    ASSERT_TRUE(shortcuts.press(0));
    EXPECT_TRUE(poster.dropUndelivered());
    shortcuts.timePassed();
    ASSERT_TRUE(delivered());
    clock.advance(1s);
    ASSERT_TRUE(shortcuts.release(0));
    EXPECT_TRUE(nothingArrives());

    // Posted while the chord is down: they wait for its release, whenever that is.
    ASSERT_TRUE(shortcuts.press(0));
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    clock.advance(1s);
    shortcuts.timePassed();
    EXPECT_TRUE(nothingArrives());
    ASSERT_TRUE(shortcuts.release(0));
    ASSERT_TRUE(delivered());
    EXPECT_EQ(portal.keycodes, paste);
}

// Keys on their way in turns (each waiting for the portal's answer to the
// last) as a bound chord comes down: those still unsent wait for its
// release, those that finish a keystroke of ours begun too, so that none
// ends the chord or joins it.
TEST(WaylandKeyEventPoster, KeysStillUnsentAsTheChordComesDownWaitForItsRelease)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    // A connection of its own, so that the portal's answers can be held back.
    RemoteDesktopPortal session(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("typing")));
    ASSERT_TRUE(startSession(session));
    ChordedPoster chorded(session);
    FakePortalShortcutSession &shortcuts = chorded.shortcuts;
    WaylandKeyEventPoster &poster = chorded.poster;

    portal.holdsKeyAnswers = true;
    // Every other modifier let go of and Ctrl pressed together, then V.
    ASSERT_TRUE(poster.postKeystroke(KeyCode::V, ModifierFlag::Control));
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() == 7; }));
    ASSERT_TRUE(shortcuts.press(0));
    portal.answerKeys();
    EXPECT_FALSE(waitWithin([&] { return portal.keycodes.size() > 7; }, 200));
    portal.holdsKeyAnswers = false;
    portal.answerKeys();
    ASSERT_TRUE(shortcuts.release(0));
    ASSERT_TRUE(waitForEvent([&] { return portal.keycodes.size() == 10; }));
    EXPECT_EQ(portal.keycodes, QList<int>({-42, -54, -56, -100, -125, -126, 29, 47, -47, -29}));
}

// A desktop that fails a start (a portal just back on the bus) is asked
// again once; a user who cancels its dialog is not asked again unbidden.
TEST(RemoteDesktopPortal, AStartTheDesktopFailsIsAskedForAgainOnceAndTheUsersRefusalIsFinal)
{
    struct Case {
        int sessionsFailing;
        bool userRefuses;
        RemoteDesktopPortal::State ends;
        int sessionsAsked;
    };
    for (const Case &c : {Case{1, false, RemoteDesktopPortal::State::Started, 2},
                          Case{2, false, RemoteDesktopPortal::State::Refused, 2},
                          Case{0, true, RemoteDesktopPortal::State::Refused, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.sessionsFailing << " failing, user refuses " << c.userRefuses);
        RemoteDesktopPortalDouble portal({});
        ASSERT_TRUE(portal.isRegistered());
        portal.sessionsFailing = c.sessionsFailing;
        portal.refusesStart = c.userRefuses;
        RemoteDesktopPortal session(QDBusConnection::sessionBus());
        startSession(session);
        EXPECT_EQ(session.state(), c.ends);
        EXPECT_EQ(portal.sessionsAsked, c.sessionsAsked);
    }
}

// The first version keeps nothing: no token is passed, none is stored, and
// typing starts as before.
TEST(RemoteDesktopPortal, TheFirstVersionStartsAsBeforeAndKeepsNothing)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 1});
    ASSERT_TRUE(portal.isRegistered());
    FakeKeychain keychain;
    keychain.write(RemoteDesktopPortal::grantService(), RemoteDesktopPortal::grantAccount(), "restore-0");
    RemoteDesktopPortal session(QDBusConnection::sessionBus(), &keychain);
    EXPECT_FALSE(session.offersClipboard());
    ASSERT_TRUE(startSession(session));
    ASSERT_EQ(portal.selectedDevices.size(), 1);
    EXPECT_EQ(portal.selectedDevices[0].value(QStringLiteral("types")).toUInt(), 1U);
    EXPECT_FALSE(portal.selectedDevices[0].contains(QStringLiteral("restore_token")));
    EXPECT_FALSE(portal.clipboardRequested);
    EXPECT_FALSE(session.clipboardEnabled());
    EXPECT_EQ(keychain.reads, 0);
    EXPECT_EQ(keptGrant(keychain), QStringLiteral("restore-0"));
}

// The clipboard portal as the paste injector uses it: the user's clipboard
// (every format) is saved, the text is what others paste (each paste told),
// and the saved contents are what they paste after the restore.
TEST(PortalClipboard, TheInjectorSetsAndRestoresEveryFormatThroughTheSession)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 2, .clipboard = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    PortalClipboardPasteboard pasteboard(session);
    EXPECT_TRUE(session.offersClipboard());
    EXPECT_FALSE(pasteboard.setPlainText(QStringLiteral("too early")));
    ASSERT_TRUE(startSession(session));
    EXPECT_TRUE(portal.clipboardRequested);
    ASSERT_TRUE(session.clipboardEnabled());

    const QMap<QString, QByteArray> user{{QStringLiteral("text/plain"), "user clipboard"},
                                         {QStringLiteral("text/html"), "<b>user clipboard</b>"}};
    portal.takeSelection(user);
    ASSERT_TRUE(waitForEvent([&] { return pasteboard.changeCount() == 1; }));

    testing::FakeKeyEventPoster poster;
    testing::FakeWorkspace workspace;
    QList<std::function<void()>> restores;
    TextInjector injector(pasteboard, poster, workspace, [&](std::function<void()> work) { restores.append(work); });
    QList<bool> dispatched;
    injector.inject(QStringLiteral("café – naïve"), {}, [&](bool posted) { dispatched.append(posted); });
    ASSERT_TRUE(waitForEvent([&] { return !dispatched.isEmpty(); }));
    EXPECT_EQ(dispatched, QList<bool>{true});
    EXPECT_TRUE(portal.sessionFormats().contains(QStringLiteral("text/plain;charset=utf-8")));
    QObject context;
    QList<qint64> handed;
    pasteboard.observeTransfers(&context, [&](qint64 changeCount) { handed.append(changeCount); });
    portal.pasteFromSession(QStringLiteral("text/plain;charset=utf-8"));
    ASSERT_TRUE(waitForEvent([&] { return portal.pasted.contains(QStringLiteral("text/plain;charset=utf-8")); }));
    EXPECT_EQ(QString::fromUtf8(portal.pasted.value(QStringLiteral("text/plain;charset=utf-8"))),
              QStringLiteral("café – naïve"));
    // The paste is told with the change count of the text it was handed.
    EXPECT_EQ(handed, QList<qint64>{pasteboard.changeCount()});

    ASSERT_EQ(restores.size(), 1);
    restores.takeFirst()();
    QStringList restored = portal.sessionFormats();
    restored.sort();
    EXPECT_EQ(restored, QStringList({QStringLiteral("text/html"), QStringLiteral("text/plain")}));
    portal.pasteFromSession(QStringLiteral("text/html"));
    portal.pasteFromSession(QStringLiteral("text/plain"));
    ASSERT_TRUE(waitForEvent([&] { return portal.pasted.size() == 3; }));
    EXPECT_EQ(portal.pasted.value(QStringLiteral("text/html")), "<b>user clipboard</b>");
    EXPECT_EQ(portal.pasted.value(QStringLiteral("text/plain")), "user clipboard");
}

// An application that stops reading before the end is a failed transfer,
// never the end of this process.
TEST(PortalClipboard, APasterThatHangsUpEndsOnlyItsTransfer)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 2, .clipboard = 1});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    PortalClipboardPasteboard pasteboard(session);
    ASSERT_TRUE(startSession(session));
    // Far more than a pipe holds, so the writer meets the closed end.
    const QByteArray image(4 * 1024 * 1024, 'x');
    pasteboard.setContents({{{{QStringLiteral("image/png"), image}}}});
    portal.pasterHangsUp = true;
    portal.pasteFromSession(QStringLiteral("image/png"));
    ASSERT_TRUE(waitForEvent([&] { return portal.transfersDone.size() == 1; }));
    EXPECT_EQ(portal.transfersDone, QList<bool>{false});
}

// Without the clipboard portal the session has no clipboard to offer: the
// pasteboard takes no text, so nothing is reported pasted.
TEST(PortalClipboard, ASessionWithoutTheClipboardTakesNoText)
{
    RemoteDesktopPortalDouble portal({.remoteDesktop = 2});
    ASSERT_TRUE(portal.isRegistered());
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    PortalClipboardPasteboard pasteboard(session);
    EXPECT_FALSE(session.offersClipboard());
    ASSERT_TRUE(startSession(session));
    EXPECT_FALSE(session.clipboardEnabled());
    EXPECT_FALSE(pasteboard.setPlainText(QStringLiteral("dictated text")));
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_TRUE(portal.sessionFormats().isEmpty());
}

// On Wayland each check answers from the question before and asks again:
// the portals coming and going show within a check or two, and a desktop
// without them answers no without holding the thread on the bus.
TEST(WaylandTypingAccess, EachCheckFollowsThePortalsWithoutWaitingForThem)
{
    testing::ScopedEnvironment environment;
    environment.set("XDG_SESSION_TYPE", "wayland");
    const testing::AccessibilityBusDouble accessibility;
    ASSERT_TRUE(accessibility.isRegistered());
    LinuxPrivacyProbe probe;
    EXPECT_FALSE(probe.canDriveAccessibility());
    {
        RemoteDesktopPortalDouble portal({});
        ASSERT_TRUE(portal.isRegistered());
        EXPECT_TRUE(waitForEvent([&] { return probe.canDriveAccessibility(); }));
    }
    EXPECT_TRUE(waitForEvent([&] { return !probe.canDriveAccessibility(); }));
}

// A user who cancelled the desktop's dialog has given no typing access,
// though the portals answer; asked again and allowed, access follows.
TEST(WaylandTypingAccess, ARefusedConsentIsNoAccessUntilAskedAgainAndGiven)
{
    testing::ScopedEnvironment environment;
    environment.set("XDG_SESSION_TYPE", "wayland");
    const testing::AccessibilityBusDouble accessibility;
    ASSERT_TRUE(accessibility.isRegistered());
    RemoteDesktopPortalDouble portal({});
    ASSERT_TRUE(portal.isRegistered());
    portal.refusesStart = true;
    RemoteDesktopPortal session(QDBusConnection::sessionBus());
    EXPECT_FALSE(startSession(session));
    EXPECT_EQ(session.state(), RemoteDesktopPortal::State::Refused);
    LinuxPrivacyProbe probe([&session] { return session.state() == RemoteDesktopPortal::State::Refused; });
    EXPECT_FALSE(probe.canDriveAccessibility());

    portal.refusesStart = false;
    ASSERT_TRUE(startSession(session));
    EXPECT_TRUE(probe.canDriveAccessibility());
}

} // namespace
} // namespace vrell
