/*
 * Runs the hotkey listener and the paste delivery against a running X server, with keys sent by
 * xdotool or by the real poster. The listening tests start a manager, press keys and compare the
 * recorded actions in order. The delivery tests focus a Qt field, fill the clipboard, inject words
 * and check the field first, then the clipboard once the injector has finished. Field, clipboard
 * and injector share this process, so the waits between steps must keep its event loop running.
 * Later cases vary who owns or changes the clipboard during that time.
 */
#include "ClipboardManagerDouble.h"
#include "FakeDesktop.h"
#include "FakePrivacyProbe.h"
#include "Hotkey/HotkeyManager.h"
#include "Injection/TextInjector.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "Platform/Linux/X11Connection.h"
#include "Platform/Linux/X11Workspace.h"
#include "ScopedEnvironment.h"
#include "WaitForEvent.h"
#include "WaitScale.h"
#include "X11InputRigs.h"
#include "Xdotool.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <X11/Xlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace vrell;

namespace {

using vrell::testing::ScopedEnvironment;
using vrell::testing::SilentClient;
using vrell::testing::TargetWindow;
using vrell::testing::X11Keyboard;
using vrell::testing::xdotool;

// An 800x800 picture of noise as PNG, large enough to cross the X server
// in pieces.
QByteArray noisePng()
{
    QImage picture(800, 800, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y) {
        // The top byte is forced to 0xff, as Format_RGB32 expects. The other 24 bits stay random,
        // and about 800 × 800 × 3 = 1,920,000 bytes of noise hardly compress, which keeps the PNG
        // large.
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, noise.generate() | 0xff000000u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A focused target field and the real layers a paste goes through.
struct PasteRig {
    // The tests unpack this rig with structured bindings in the order target, keyboard, workspace,
    // clipboard, pasteboard. Adding, removing or moving a member means changing each of those
    // bindings too.
    TargetWindow target;
    X11Keyboard keyboard;
    X11Workspace workspace;
    // QApplication owns the clipboard, so it must exist before a rig is built. This reference has
    // to stay above the pasteboard, which is initialised from it.
    QClipboard &clipboard = *QApplication::clipboard();
    ClipboardPasteboard pasteboard{clipboard};
};

// Gives each listening test a new manager on the real key layers, with faked permissions and
// diagnostics kept in memory. The manager is not started here, because one test needs to clear or
// inspect what start() leaves behind.
class HotkeyX11Listening : public ::testing::Test {
protected:
    HotkeyX11Listening()
        : manager(Hotkey::defaultDictation(), true,
                  HotkeyManager::Services{keyboard.source, keyboard.poster, permissions, diagnostics, keyboard.clock})
    {
        QObject::connect(&manager, &HotkeyManager::actionTriggered,
                         [this](HotkeyAction action) { actions.append(action); });
    }

    // The members up to the manager are arguments of its constructor, so they are declared before
    // it and, destroyed in reverse order, outlive it.
    X11Keyboard keyboard;
    vrell::testing::FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    vrell::testing::MemoryDiagnostics diagnostics;
    HotkeyManager manager;
    QList<HotkeyAction> actions;
};

} // namespace

TEST_F(HotkeyX11Listening, HoldingTheKeyInAnotherToolBeginsAndCommits)
{
    ASSERT_TRUE(manager.start());
    // start() leaves its outcome as the newest record. The access flags are stored as text, hence
    // the comparison with "true" rather than a bool.
    EXPECT_EQ(diagnostics.records.last().fields.value("listenAccess"), QStringLiteral("true"));
    EXPECT_EQ(diagnostics.records.last().fields.value("postAccess"), QStringLiteral("true"));
    xdotool({"keydown", "alt"});
    // Begin has to come from the press alone, while the key is still down. The second action
    // depends on how long it stays down: Commit after the hold below, Cancel after a quick tap.
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 1; })) << actions.size();
    // A hold is time passing: the key stays down well past the hold threshold.
    QTest::qWait(300);
    xdotool({"keyup", "alt"});
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 2; }));
    EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Commit}));
    EXPECT_EQ(diagnostics.records.last().fields.value("selectedDown"), QStringLiteral("false"));
}

// Source and poster are built on one ledger, which is what lets the listener tell the
// application's own keys from the user's. With separate ledgers this test would not represent the
// application.
TEST_F(HotkeyX11Listening, OurOwnPostedKeysAreIgnored)
{
    ASSERT_TRUE(manager.start());
    // Starting has already written records. Clearing them lets the empty check below show that the
    // posted keys left no trace either.
    diagnostics.records.clear();
    // The first keystroke is the dictation key itself, which from another tool would count as a
    // tap. The second is an ordinary key that carries the same modifier.
    ASSERT_TRUE(keyboard.poster.postKeystroke(KeyCode::LeftOption, 0));
    ASSERT_TRUE(keyboard.poster.postKeystroke(KeyCode::V, ModifierFlag::Option));
    // Nothing may happen: our keys get the time to come back and be dropped.
    QTest::qWait(300);
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_TRUE(diagnostics.records.isEmpty());

    // A real tap afterwards is still seen.
    xdotool({"key", "alt"});
    // Exactly two actions also shows that dropping our own keys neither swallowed the next real
    // one nor delivered the earlier ones late.
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return actions.size() == 2; }));
    EXPECT_EQ(actions, QList<HotkeyAction>({HotkeyAction::Begin, HotkeyAction::Cancel}));
}

TEST_F(HotkeyX11Listening, StopsListeningWhenStopped)
{
    ASSERT_TRUE(manager.start());
    manager.stop();
    EXPECT_FALSE(manager.hasTap());
    xdotool({"key", "alt"});
    // Nothing may happen: the tap gets the time it would need to be seen.
    QTest::qWait(200);
    EXPECT_TRUE(actions.isEmpty());
}

TEST(HotkeyX11Session, WaylandSessionsReportTheListenerUnavailable)
{
    // The variable is set before the key layers are built, so it holds both while they are
    // constructed and when the manager starts. An X server is still reachable in such a session,
    // but it does not see keys typed into native Wayland windows, so start() has to refuse.
    ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    X11Keyboard keyboard;
    vrell::testing::FakePrivacyProbe privacy;
    Permissions permissions{privacy};
    vrell::testing::MemoryDiagnostics diagnostics;
    HotkeyManager manager(Hotkey::defaultDictation(), true,
                          {keyboard.source, keyboard.poster, permissions, diagnostics, keyboard.clock});
    EXPECT_FALSE(manager.start());
    EXPECT_FALSE(manager.isTapEnabled());
    ASSERT_FALSE(diagnostics.records.isEmpty());
    EXPECT_EQ(diagnostics.records.last().component, QStringLiteral("hotkey.tap.unavailable"));
    EXPECT_EQ(diagnostics.records.last().fields.value("listenAccess"), QStringLiteral("false"));
}

TEST(DeliveryX11, PasteLandsInTheFieldAndTheClipboardReturns)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    // The paste goes to whichever window has the focus, so this first confirms that the frontmost
    // application is this process.
    const auto frontmost = workspace.frontmostApplication();
    ASSERT_TRUE(frontmost.has_value());
    EXPECT_EQ(frontmost->processIdentifier, qint32(getpid()));

    clipboard.setText(QStringLiteral("previous clipboard"));

    TextInjector injector(pasteboard, keyboard.poster, workspace);
    // Left empty until the callback runs, which separates "not reported yet" from "reported as not
    // posted".
    std::optional<bool> dispatched;
    bool finished = false;
    injector.inject(
        QStringLiteral("dictated words"), {}, [&](bool posted) { dispatched = posted; }, [&] { finished = true; });
    // The clipboard is read off this thread first.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return dispatched.has_value(); }));
    EXPECT_EQ(dispatched, true);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    // The restore must not have happened yet: an application may read the clipboard some time
    // after the keystroke, and would then paste the old contents.
    EXPECT_EQ(clipboard.text(), QStringLiteral("dictated words"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return finished; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("previous clipboard"));
}

TEST(DeliveryX11, AWindowThatDoesNotNameItsProcessIsFoundThroughTheServer)
{
    TargetWindow target;
    ASSERT_TRUE(target.waitForFocus());
    // As in a Tk window: no _NET_WM_PID.
    const X11Connection connection = X11Connection::openDefault();
    ASSERT_TRUE(connection);
    // Any client may change a window's properties, so a second connection can remove what Qt set
    // on its own window.
    XDeleteProperty(connection.display(), Window(target.window.winId()),
                    XInternAtom(connection.display(), "_NET_WM_PID", False));
    // Requests on different connections have no fixed order. Without this sync the workspace could
    // still read the process number from the property, and the test would pass without trying the
    // other way.
    XSync(connection.display(), False);

    const auto frontmost = X11Workspace().frontmostApplication();
    ASSERT_TRUE(frontmost.has_value());
    EXPECT_EQ(frontmost->processIdentifier, qint32(getpid()));
    EXPECT_FALSE(frontmost->windowClass.isEmpty());
}

TEST(DeliveryX11, ClipboardWrittenDuringTheDelayIsKept)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    clipboard.setText(QStringLiteral("previous clipboard"));

    TextInjector injector(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector.inject(QStringLiteral("dictated words"), {}, {}, [&] { finished = true; });
    // The paste landing is the middle of the delay before the restore.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    // If the injector had already finished, the copy below would come after the restore and prove
    // nothing.
    ASSERT_FALSE(finished);
    // Stands for the user copying something before the restore. Putting "previous clipboard" back
    // now would destroy the newer contents, so the injector has to leave them alone.
    clipboard.setText(QStringLiteral("copied meanwhile"));
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return finished; }));
    EXPECT_EQ(clipboard.text(), QStringLiteral("copied meanwhile"));
}

TEST(DeliveryX11, AnInjectorDestroyedBeforeTheDelayRestoresAtOnce)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    clipboard.setText(QStringLiteral("previous clipboard"));

    // Held by pointer so that the test decides when the injector goes, in the middle of its delay.
    auto injector = std::make_unique<TextInjector>(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector->inject(QStringLiteral("dictated words"), {}, {}, [&] { finished = true; });
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return target.field->text() == QStringLiteral("dictated words"); }))
        << target.field->text().toStdString();
    ASSERT_FALSE(finished);
    // The destructor must restore before it returns, since the clipboard is read on the next line
    // with no wait between.
    injector.reset();
    EXPECT_EQ(clipboard.text(), QStringLiteral("previous clipboard"));
}

TEST(DeliveryX11, EveryKindOfContentsComesBack)
{
    // Held as an image viewer holds a copied picture, encoded once: Qt would
    // encode a picture set as an image again for every request.
    const QByteArray picture = noisePng();
    struct Case {
        const char *name;
        // Builds a new object on each call, because the clipboard takes ownership of what it is
        // given.
        std::function<QMimeData *()> make;
        std::function<void(const QMimeData &)> check;
    };
    const QList<Case> cases{
        {"plain text",
         [] {
             auto *data = new QMimeData;
             data->setText(QStringLiteral("café ✓"));
             return data;
         },
         [](const QMimeData &data) { EXPECT_EQ(data.text(), QStringLiteral("café ✓")); }},
        {"rich text",
         [] {
             auto *data = new QMimeData;
             data->setText(QStringLiteral("bold"));
             // Two formats of one copy: a restore that kept the plain text alone would fail the
             // HTML check.
             data->setHtml(QStringLiteral("<b>bold</b>"));
             return data;
         },
         [](const QMimeData &data) {
             EXPECT_EQ(data.text(), QStringLiteral("bold"));
             EXPECT_EQ(data.html(), QStringLiteral("<b>bold</b>"));
         }},
        // Large enough to arrive in pieces.
        {"picture",
         [&] {
             auto *data = new QMimeData;
             data->setData(QStringLiteral("image/png"), picture);
             return data;
         },
         [&](const QMimeData &data) { EXPECT_EQ(data.data(QStringLiteral("image/png")), picture); }},
    };
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    TextInjector injector(pasteboard, keyboard.poster, workspace);
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        clipboard.setMimeData(testCase.make());
        bool finished = false;
        injector.inject(QStringLiteral("dictated"), {}, {}, [&] { finished = true; });
        // One injector serves all cases, so each must finish its restore before the next one fills
        // the clipboard.
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return finished; }));
        ASSERT_NE(clipboard.mimeData(), nullptr);
        testCase.check(*clipboard.mimeData());
    }
}

// After a paste the user's clipboard comes back owned by us; where the
// desktop runs a clipboard manager, what we own is handed to it as we quit
// (SAVE_TARGETS), so other applications can still paste it afterwards.
TEST(DeliveryX11, TheClipboardGivenBackOutlivesTheApplicationWhereAClipboardManagerRuns)
{
    // Created before the application starts and destroyed after it has ended, so it is there when
    // the application hands its clipboard over.
    vrell::testing::ClipboardManagerDouble manager;
    QClipboard &clipboard = *QApplication::clipboard();
    auto *users = new QMimeData;
    users->setText(QStringLiteral("the user's words"));
    users->setHtml(QStringLiteral("<b>the user's</b> words"));
    clipboard.setMimeData(users);

    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(QStringLiteral(VRELL_PASTE_AND_QUIT), {});
    // This process answers the application's read of the clipboard meanwhile.
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return application.state() == QProcess::NotRunning; }));
    ASSERT_NE(application.error(), QProcess::FailedToStart);
    ASSERT_EQ(application.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(application.exitCode(), 0);
    // Shows that the contents read below come from another owner. If this process still owned the
    // clipboard, it would read back its own data and the checks would pass without any handover.
    EXPECT_FALSE(clipboard.ownsClipboard());
    EXPECT_EQ(manager.savedClipboards(), 1);
    const QMimeData *kept = clipboard.mimeData();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(), QStringLiteral("the user's words"));
    EXPECT_EQ(kept->html(), QStringLiteral("<b>the user's</b> words"));
}

// Owns the clipboard and never answers a request.
class HungClipboardOwner : public SilentClient {
public:
    HungClipboardOwner()
        : SilentClient(XCB_WINDOW_CLASS_INPUT_ONLY, 1)
    {
        // A selection belongs to a window, so even an owner that shows nothing needs one; a 1x1
        // input-only window is enough.
        xcb_set_selection_owner(m_connection, m_window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        // Waits until the server has recorded the new owner, so a test can rely on it as soon as
        // the constructor returns.
        roundTrip();
    }
};

// An owner that never hands the clipboard over holds up neither this
// process nor the dictation's end, and keeps what it owns: a paste over it
// could never be undone, so the words are not pasted.
TEST(DeliveryX11, AHungClipboardOwnerNeitherFreezesUsNorLosesItsClipboard)
{
    PasteRig rig;
    auto &[target, keyboard, workspace, clipboard, pasteboard] = rig;
    ASSERT_TRUE(target.waitForFocus());
    HungClipboardOwner owner;
    // News of the new owner reaches the pasteboard through events. Taking the count before it
    // arrives would make the later comparison fail for a change the injector did not cause.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return pasteboard.changeCount() > 0; }));
    const qint64 changes = pasteboard.changeCount();

    QStringList events;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // Recorded once however often the timer fires, so the list has a fixed form. Ticks at 20,
        // 40 and 60 ms and then a refusal give "tick", "not pasted"; a blocked event loop would
        // leave "not pasted" without a tick before it.
        if (!events.contains(QStringLiteral("tick")))
            events.append(QStringLiteral("tick"));
    });
    ticks.start(20);
    TextInjector injector(pasteboard, keyboard.poster, workspace);
    bool finished = false;
    injector.inject(
        QStringLiteral("dictated words"), {},
        [&](bool posted) { events.append(posted ? QStringLiteral("pasted") : QStringLiteral("not pasted")); },
        [&] { finished = true; });
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return finished; }));
    // The event loop ran while the owner kept us waiting.
    EXPECT_EQ(events, QStringList({QStringLiteral("tick"), QStringLiteral("not pasted")}));
    // An unchanged count means that nothing was written over the owner's contents, not even
    // briefly.
    EXPECT_EQ(pasteboard.changeCount(), changes);
    EXPECT_FALSE(clipboard.ownsClipboard());
    EXPECT_TRUE(target.field->text().isEmpty());
}
