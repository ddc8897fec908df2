// The end of a hands-free dictation in a headless KWin session with its
// desktop portals (run-in-headless-kwin), Escape pressed while a paste of
// the live typing is on its way or still being read: the user who stays
// gets the final words, and the user who clicks into another application
// that was already open loses nothing there, the first field keeping at
// least what it held.
#include "FakeTranscriber.h"
#include "Platform/Linux/KWinActiveWindow.h"
#include "Platform/Linux/PortalRequest.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <QDBusObjectPath>
#include <QTimer>

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

const QString copyOnlyStatus = QStringLiteral("Destination changed. Use Copy Last Dictation to insert your words.");

// The user's mouse: a remote-desktop session of the test's own with a
// pointer, moved by relative steps (the compositor keeps it on the screen)
// and clicked with its left button.
class PortalPointer {
public:
    static constexpr uint pointerDevice = 2;
    static constexpr int leftButton = 0x110;

    PortalPointer()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pointer")))
    {
        const QString interface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
        PortalRequest::call(
            m_bus, interface, QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("vrell_test_pointer")}}, &m_context,
            [this, interface](uint response, const QVariantMap &results) {
                m_session = results.value(QStringLiteral("session_handle")).toString();
                if (response != 0 || m_session.isEmpty()) {
                    m_failed = true;
                    return;
                }
                const QVariantList session{QVariant::fromValue(QDBusObjectPath(m_session))};
                PortalRequest::call(
                    m_bus, interface, QStringLiteral("SelectDevices"), session,
                    {{QStringLiteral("types"), pointerDevice}}, &m_context,
                    [this, interface, session](uint selected, const QVariantMap &) {
                        if (selected != 0) {
                            m_failed = true;
                            return;
                        }
                        PortalRequest::call(
                            m_bus, interface, QStringLiteral("Start"), session + QVariantList{QString()}, {},
                            &m_context, [this](uint started, const QVariantMap &devices) {
                                m_started = started == 0
                                    && (devices.value(QStringLiteral("devices")).toUInt() & pointerDevice);
                                m_failed = !m_started;
                            });
                    });
            });
    }

    bool waitUntilStarted()
    {
        return waitForEvent([this] { return m_started || m_failed; }) && m_started;
    }

    // Clicks at this point of the screen.
    bool clickAt(double x, double y)
    {
        // Far past the top left corner first: the pointer stops there.
        return move(-10000, -10000) && move(x, y) && button(true) && button(false);
    }

private:
    bool call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
            QStringLiteral("org.freedesktop.portal.RemoteDesktop"), method);
        message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
        for (const QVariant &argument : arguments)
            message << argument;
        return m_bus.call(message).type() == QDBusMessage::ReplyMessage;
    }
    bool move(double dx, double dy) { return call(QStringLiteral("NotifyPointerMotion"), {dx, dy}); }
    bool button(bool pressed) { return call(QStringLiteral("NotifyPointerButton"), {leftButton, uint(pressed)}); }

    QDBusConnection m_bus;
    QObject m_context;
    QString m_session;
    bool m_started = false;
    bool m_failed = false;
};

// A hands-free live dictation whose vocabulary rule gives words the layout
// lacks, so that the preview is pasted; Escape is pressed while the newest
// paste is on its way into the first field. `switchLayout`: the user turns
// to a second, French layout while speaking.
class WaylandEndRoad : public WaylandDictationRoad {
protected:
    void SetUp() override
    {
        WaylandDictationRoad::SetUp();
        settings->setLiveTyping(true);
        settings->setPolishLevel(PolishLevel::Standard);
        settings->setReplacements({{QUuid::createUuid(), QStringLiteral("world"), QStringLiteral("café – naïve")}});
        transcriber = std::make_shared<FakeTranscriber>();
        transcriber->canStream = true;
        for (int words = 3; words <= 24; words += 3)
            revisions.append(QStringLiteral("hello world ").repeated(words).trimmed());
        // The final words change the end of what was shown: its last
        // pasted words give way to typed ones.
        transcriber->result.text = revisions.last().chopped(5) + QStringLiteral("there thanks");
    }

    void TearDown() override
    {
        front.reset();
        behind.reset();
        WaylandDictationRoad::TearDown();
    }

    // Dictates into `first` and presses Escape as the last revision's paste
    // goes out, or once the typing has caught up behind it (`caughtUp`);
    // returns what the field showed then.
    QString dictateAndPressEscape(TextFieldWindow &first, bool switchLayout, bool caughtUp = false)
    {
        dictation = &makeController(transcriber);
        pasteboard.setPlainText(QStringLiteral("keep me"));
        if (!listen())
            return QStringLiteral("(not listening)");
        std::future<bool> played = playKeys(chordDoubleTap);
        if (!waitForEvent([&] { return hotkeyActions.size() >= 4 || hotkeyActions.contains(HotkeyAction::Commit); })
            || !played.get() || hotkeyActions.last() != HotkeyAction::Lock || transcriber->streams.isEmpty())
            return QStringLiteral("(not locked)");
        FakeStreamingTranscription &preview = *transcriber->streams.last();
        for (qsizetype index = 0; index + 1 < revisions.size(); ++index) {
            const qsizetype shownBefore = first.texts().size();
            preview.push({revisions[index], {}});
            if (!waitForEvent([&] { return first.texts().size() > shownBefore; }))
                return QStringLiteral("(revision not shown)");
            // The user switches once the words shown so far are in: what is
            // posted is typed in the layout active as it is posted.
            if (switchLayout && index == 1) {
                const qsizetype spoken = revisions[index].count(QStringLiteral("world"));
                if (!waitForEvent([&] { return first.lastText().count(QStringLiteral("naïve")) == spoken; })
                    || !activateLayout(1))
                    return QStringLiteral("(layout not switched)");
            }
        }
        if (!waitForEvent([&] { return !cancelKey.boundShortcuts().isEmpty(); }) || !speakTheSentence())
            return QStringLiteral("(Escape not bound)");
        const qint64 clipboardBefore = pasteboard.changeCount();
        preview.push({revisions.last(), {}});
        // A paste of the newest words is on its way as Escape is pressed: its
        // keystroke has reached the desktop (Escape beside its Ctrl would be
        // Ctrl+Escape), the field may not have read it yet.
        if (!waitForEvent([&] { return pasteboard.changeCount() > clipboardBefore; }) || !applicationKeysTaken())
            return QStringLiteral("(no paste)");
        if (caughtUp) {
            // Typed only once the destination has read the paste.
            preview.push({revisions.last() + QStringLiteral(" hello"), {}});
            if (!waitForEvent([&] { return first.lastText().endsWith(QStringLiteral("naïve hello")); }))
                return QStringLiteral("(not caught up)");
        }
        const QString atEscape = first.lastText();
        press({escape});
        release({escape});
        return atEscape;
    }

    // A window filling the screen, then the first in front of it and focused:
    // the far corner of the screen shows the one behind.
    bool openTwoWindows()
    {
        behind = std::make_unique<TextFieldWindow>(QStringLiteral("Second"), TextFieldWindow::Accessible::yes,
                                                   TextFieldWindow::Size::maximized);
        if (!behind->waitUntilFocused())
            return false;
        front = std::make_unique<TextFieldWindow>(QStringLiteral("First"));
        return front->waitUntilFocused() && waitForEvent([&] { return !behind->isActive(); });
    }

    std::shared_ptr<FakeTranscriber> transcriber;
    QStringList revisions;
    DictationController *dictation = nullptr;
    std::unique_ptr<TextFieldWindow> behind;
    std::unique_ptr<TextFieldWindow> front;
};

// A click into a window that was open all along: the compositor tells of it
// before the accessibility bus does, which tells it only once that window has
// taken the focus, and so its keys.
TEST_F(WaylandEndRoad, TheCompositorTellsOfAClickElsewhereBeforeTheAccessibilityBus)
{
    ASSERT_TRUE(openTwoWindows());
    TextFieldWindow &second = *behind;
    KWinActiveWindow compositor(QDBusConnection::sessionBus());
    ASSERT_TRUE(waitForEvent([&] { return compositor.isReporting(); }));
    AtspiInputWatch bus(accessibility);
    QStringList told;
    QObject::connect(&compositor, &KWinActiveWindow::activated, [&](qint32 process) {
        if (process == second.processIdentifier())
            told.append(QStringLiteral("compositor"));
    });
    bus.start([&](const WatchedInput &input) {
        if (input.processIdentifier == second.processIdentifier())
            told.append(QStringLiteral("accessibility bus"));
    });
    PortalPointer mouse;
    ASSERT_TRUE(mouse.waitUntilStarted());

    ASSERT_TRUE(mouse.clickAt(1270, 790));
    ASSERT_TRUE(waitForEvent([&] { return told.size() >= 2; }));
    EXPECT_EQ(told.first(), QStringLiteral("compositor")) << told.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(waitForEvent([&] { return second.isActive(); }));
}

class WaylandEndAndStayRoad : public WaylandEndRoad, public ::testing::WithParamInterface<bool> { };

// The user stays in the field: once the paste has been read the field is
// corrected to the final words, which are told delivered.
TEST_P(WaylandEndAndStayRoad, TheFieldEndsWithTheWordsOfTheHistory)
{
    const bool switchLayout = GetParam();
    TextFieldWindow first(QStringLiteral("First"));
    ASSERT_TRUE(first.waitUntilFocused());
    if (switchLayout) {
        ASSERT_TRUE(chooseLayouts("us,fr"));
    }
    const QString atEscape = dictateAndPressEscape(first, switchLayout);
    ASSERT_FALSE(atEscape.startsWith(QLatin1Char('('))) << atEscape.toStdString();
    ASSERT_TRUE(waitForEvent([&] { return dictation->phase() == DictationPhase::idle(); }));
    ASSERT_FALSE(history->entries().isEmpty());
    const QString words = history->entries().first().text;
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    // A key typed now shows that the field has been given every key before it.
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return first.lastText().endsWith(QLatin1Char(switchLayout ? 'q' : 'a')); }));

    EXPECT_EQ(first.lastText().chopped(1).toStdString(), words.toStdString());
    EXPECT_FALSE(dictation->lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation->statusMessage(), std::nullopt);
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandEndAndStayRoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "LayoutSwitchedWhileSpeaking" : "OneLayout";
                         });

// How long after Escape the user clicks elsewhere, and whether a paste was
// still being read as Escape came or the typing had caught up behind it.
struct Move {
    std::chrono::milliseconds after;
    bool caughtUp = false;
};

class WaylandEndAndMoveRoad : public WaylandEndRoad, public ::testing::WithParamInterface<Move> { };

// The user clicks into another window that was open all along, so long
// after Escape: what the application sends after it knows of the click
// never goes, and nothing it sends deletes anything, there or in the first
// field, which holds the whole text, or everything it held at Escape with
// the words waiting for copying.
TEST_P(WaylandEndAndMoveRoad, TheWindowClickedNextLosesNothingAndTheFieldKeepsWhatItHeld)
{
    const auto [after, caughtUp] = GetParam();
    ASSERT_TRUE(openTwoWindows());
    TextFieldWindow &first = *front;
    TextFieldWindow &second = *behind;
    PortalPointer mouse;
    ASSERT_TRUE(mouse.waitUntilStarted());
    const QString atEscape = dictateAndPressEscape(first, false, caughtUp);
    ASSERT_FALSE(atEscape.startsWith(QLatin1Char('('))) << atEscape.toStdString();
    bool clicked = false;
    // The user's hand, not a wait for anything.
    QTimer::singleShot(after, [&] { clicked = mouse.clickAt(1270, 790); });
    ASSERT_TRUE(waitForEvent([&] { return clicked && dictation->phase() == DictationPhase::idle(); }));
    ASSERT_TRUE(waitForEvent([&] { return second.isActive(); }));
    EXPECT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));
    // A key typed now shows that the other window has been given every key before it.
    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return second.lastText().endsWith(QLatin1Char('a')); }))
        << second.lastText().toStdString();

    EXPECT_FALSE(second.pressedKeys().contains(QStringLiteral("BackSpace")))
        << second.pressedKeys().join(QLatin1Char(' ')).toStdString();
    // Every text the other window held kept all the one before it held.
    QString before;
    for (const QString &text : second.texts()) {
        EXPECT_TRUE(text.startsWith(before)) << text.toStdString();
        before = text;
    }
    ASSERT_FALSE(history->entries().isEmpty());
    const QString words = history->entries().first().text;
    const QString shown = first.lastText();
    if (dictation->lastDeliveryNeedsCopy()) {
        EXPECT_EQ(dictation->statusMessage(), copyOnlyStatus);
        EXPECT_EQ(dictation->lastTranscription(), words);
    } else {
        EXPECT_EQ(shown.toStdString(), words.toStdString());
    }
    // Every text the first field held after Escape kept all it held then,
    // unless it was the words.
    const QStringList texts = first.texts();
    for (qsizetype index = texts.lastIndexOf(atEscape); index >= 0 && index < texts.size(); ++index)
        EXPECT_TRUE(texts[index].startsWith(atEscape) || texts[index] == words) << texts[index].toStdString();
    EXPECT_FALSE(sawError);
}

INSTANTIATE_TEST_SUITE_P(Moves, WaylandEndAndMoveRoad,
                         ::testing::Values(Move{0ms}, Move{100ms}, Move{200ms}, Move{500ms}, Move{1000ms},
                                           Move{0ms, true}, Move{200ms, true}),
                         [](const ::testing::TestParamInfo<Move> &info) {
                             return std::to_string(info.param.after.count()) + "msAfterEscape"
                                 + (info.param.caughtUp ? "WithTheTypingCaughtUp" : "InsideARestore");
                         });

} // namespace
} // namespace vrell::testing
