/*
 * Plays a whole dictation on a Wayland session: speech goes into a sound server, keys go through a
 * remote-desktop portal session, and what reaches the text fields is read back. SetUp brings the
 * services up, makeController builds a controller on them, and listen, lockDictation and
 * dictateTwice work on that controller, so they come after it. A field window is a child process
 * that tells its state in lines on standard output; they gather in one buffer, which the queries
 * parse anew. Methods that wait return false, or an empty result, when what they wait for fails to
 * come.
 */
#include "WaylandDictationRoad.h"

#include "FakeTranscriber.h"
#include "ModelGateway.h"
#include "Platform/Linux/PortalRequest.h"
#include "SpokenAudio.h"
#include "Support/DefaultsDomains.h"
#include "ToldLines.h"
#include "WaitForEvent.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <thread>

#undef signals
#include <atspi/atspi.h>

#include <gtest/gtest.h>

namespace vrell::testing {

// The text of the focused field of the application with this process id.
std::optional<QString> focusedText(qint64 processIdentifier)
{
    // The references libatspi hands out here are ours to release, the matches included. An
    // application with the right process id but no focused text does not end the search; the loop
    // goes on to the next one.
    AtspiAccessible *desktop = atspi_get_desktop(0);
    std::optional<QString> result;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint index = 0; index < count && !result; ++index) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
        if (!application)
            continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(processIdentifier)) {
            AtspiStateSet *states = atspi_state_set_new(nullptr);
            atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
            // Only the state set takes part in the match; the null criteria leave attributes,
            // roles and interfaces open. The query below stops at one match, since one field holds
            // the focus.
            AtspiMatchRule *rule = atspi_match_rule_new(
                states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
            AtspiCollection *collection = atspi_accessible_get_collection_iface(application);
            GArray *matches = collection ? atspi_collection_get_matches(
                                  collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr)
                                         : nullptr;
            if (matches && matches->len > 0) {
                AtspiAccessible *focused = g_array_index(matches, AtspiAccessible *, 0);
                if (AtspiText *text = atspi_accessible_get_text_iface(focused)) {
                    // An end offset of -1 reads to the end of the text. An empty field gives an
                    // empty string, while nullopt means that no focused text was found.
                    gchar *characters = atspi_text_get_text(text, 0, -1, nullptr);
                    result = QString::fromUtf8(characters ? characters : "");
                    g_free(characters);
                    g_object_unref(text);
                }
            }
            if (matches) {
                for (guint match = 0; match < matches->len; ++match)
                    g_object_unref(g_array_index(matches, AtspiAccessible *, match));
                g_array_free(matches, TRUE);
            }
            if (collection)
                g_object_unref(collection);
            g_object_unref(rule);
            g_object_unref(states);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return result;
}

// Starts the process and returns without waiting for the window; waitUntilFocused tells when it
// can take keys. The environment is settled before the start, since a running process keeps the
// one it was given.
TextFieldWindow::TextFieldWindow(const QString &title, Accessible accessible, Size size, Toolkit toolkit)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The accessibility bus's address our platform layer put in this
    // process's environment for libatspi is no part of a window the desktop
    // started, and Qt 6.4's bridge given it never joins the bus.
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    if (accessible == Accessible::no) {
        // GTK's bridge stays away; Qt's joins only when told to or when the
        // bus asks for a screen reader.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    }
    if (size == Size::maximized)
        environment.insert(QStringLiteral("VRELL_FIELD_MAXIMIZED"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    if (toolkit == Toolkit::qt)
        m_process.start(QStringLiteral(VRELL_WAYLAND_QT_TEXT_FIELD), {title});
    else
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(VRELL_TEST_SUPPORT_DIR "/wayland-text-field.py"), title});
}

// Closes the child's standard input and gives it a scaled ten seconds to end by itself before
// killing it. The last wait collects a killed child, so that m_process is not destroyed while it
// still runs.
TextFieldWindow::~TextFieldWindow()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(scaledMilliseconds(10000)))
        m_process.kill();
    m_process.waitForFinished();
}

bool TextFieldWindow::waitUntilFocused()
{
    return waitForEvent([this] {
        // The whole buffer is searched, not just the newest read, so a "ready" cut in two by the
        // reads is still found.
        m_output += m_process.readAllStandardOutput();
        return m_output.contains("ready");
    });
}

QList<QByteArray> TextFieldWindow::toldLines(const QByteArray &prefix)
{
    // Needs the full name: inside the class the method hides the shared function it calls.
    return vrell::testing::toldLines(m_process, m_output, prefix);
}

QStringList TextFieldWindow::pressedKeys()
{
    QStringList keys;
    for (const QByteArray &name : toldLines("pressed "))
        keys.append(QString::fromUtf8(name));
    return keys;
}

QString TextFieldWindow::lastText()
{
    const QStringList told = texts();
    return told.isEmpty() ? QString() : told.last();
}

// The later of the last "active" and the last "inactive" line decides. The newline put in front
// lets the very first line match too, and the one in the pattern keeps "inactive" from counting as
// "active". Output of "active\ninactive\n" is found at 0 and 7, so the answer is false; with
// neither line told it is false as well.
bool TextFieldWindow::isActive()
{
    m_output += m_process.readAllStandardOutput();
    const QByteArray lines = "\n" + m_output;
    const qsizetype active = lines.lastIndexOf("\nactive\n");
    return active >= 0 && active > lines.lastIndexOf("\ninactive\n");
}

QStringList TextFieldWindow::texts()
{
    QStringList texts;
    // The payload is a lone JSON string, while a QJsonDocument holds an array or an object, so
    // brackets make it an array of one: "a b" becomes ["a b"]. A payload that does not parse gives
    // an empty array and is left out.
    for (const QByteArray &json : toldLines("text ")) {
        const QJsonArray text = QJsonDocument::fromJson("[" + json + "]").array();
        if (!text.isEmpty())
            texts.append(text.first().toString());
    }
    return texts;
}

// Splits at the first space only, since the text may hold spaces itself: in 123 "a b" the space is
// at 3, the time is 123 and the rest is the JSON string. Lines are read in the order told, so a
// text held twice gives its first time.
std::optional<qint64> TextFieldWindow::heldSince(const QString &text)
{
    for (const QByteArray &line : toldLines("changed ")) {
        const qsizetype space = line.indexOf(' ');
        const QJsonArray held = QJsonDocument::fromJson("[" + line.mid(space + 1) + "]").array();
        if (space > 0 && !held.isEmpty() && held.first().toString() == text)
            return line.left(space).toLongLong();
    }
    return std::nullopt;
}

// A failed assertion returns from here at once and leaves the pointers not yet set null, which the
// resets in TearDown allow. The speech is made first because the sound server is built from it.
void WaylandDictationRoad::SetUp()
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "run in run-in-headless-kwin";
    StateDirectoryTest::SetUp();
    ModelGateway::configure();
    // The session's accessibility bus may still be starting.
    ASSERT_TRUE(waitForEvent([this] { return accessibility.connect(); }));
    speech = spokenSamples(temporaryPath(QString()), QStringLiteral("hello from the road"));
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
    daemon = std::make_unique<PulseAudioDaemon>(speech);
    ASSERT_TRUE(daemon->isRunning());
    ASSERT_TRUE(daemon->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}));
    domain = DefaultsDomains::openShared();
    settings = std::make_unique<SettingsStore>(*domain, QStringList{});
    settings->setPolishLevel(PolishLevel::Off);
    settings->setHandsFree(true);
    history = std::make_unique<HistoryStore>(temporaryPath(QStringLiteral("history.json")));
    ASSERT_TRUE(pasteboard.isAvailable());
    typing.followWindowActivations(inputWatch.activations());
    pasteboard.followWindowActivations(inputWatch.activations());
    // The application's typing session, then the user's keyboard, a
    // remote-desktop session of its own: one at a time, since two asked for
    // together while the portal was still starting have left one of them
    // unanswered.
    for (RemoteDesktopPortal *session : {&typing, &keyboard}) {
        session->start();
        // Waits for any state other than Starting, so a session that fails ends the wait at once;
        // the assertion below then tells failure from success.
        ASSERT_TRUE(waitForEvent([session] { return session->state() != RemoteDesktopPortal::State::Starting; }));
        ASSERT_EQ(session->state(), RemoteDesktopPortal::State::Started);
    }
}

void WaylandDictationRoad::TearDown()
{
    // The controller was built on the history store and on services that use the sound server, so
    // it goes before both.
    controller.reset();
    history.reset();
    daemon.reset();
    StateDirectoryTest::TearDown();
}

DictationPlatform WaylandDictationRoad::platform()
{
    // Matched by position, so the order has to follow DictationPlatform's own.
    return {audio,  pasteboard,  keyEvents, poster,  workspace, accessibility, permissions, inputWatch,
            layout, diagnostics, clock,     sleeper, cues,      indicator,     quorin,      {}};
}

// A second call replaces the controller, and a reference from the first is then no longer valid.
// hotkeyActions and sawError are not cleared here, so they go on gathering across controllers.
DictationController &WaylandDictationRoad::makeController(std::shared_ptr<Transcriber> transcriber)
{
    controller = std::make_unique<DictationController>(
        *settings, *history, [transcriber](RecognitionMode, std::optional<QString>) { return transcriber; },
        authorization, platform());
    // Once true, sawError stays true, so an error phase that has already passed is still seen when
    // a case looks at the end.
    QObject::connect(controller.get(), &DictationController::stateChanged,
                     [this] { sawError = sawError || controller->phase().is<DictationPhase::Error>(); });
    QObject::connect(&controller->hotkeyManager(), &HotkeyManager::actionTriggered,
                     [this](HotkeyAction action) { hotkeyActions.append(action); });
    return *controller;
}

DictationController &WaylandDictationRoad::makeControllerHearing(const QStringList &spoken,
                                                                 std::chrono::milliseconds engineTakes)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->takes = engineTakes;
    // The controller keeps the transcriber, and so its callback, alive.
    transcriber->onTranscribe = [heard = transcriber.get(), spoken] {
        heard->result.text = spoken.value(heard->transcribedSampleCounts.size() - 1);
    };
    return makeController(transcriber);
}

// `longestRun` has to be at least 3, or there is no last revision to build the final text from.
// The runs grow by three pairs: 7 gives revisions of 3 and 6 pairs. Trimming takes off the
// trailing space, so " thanks" follows the last word after a single one.
WaylandDictationRoad::FallingBehind WaylandDictationRoad::typeLiveFallingBehind(int longestRun,
                                                                                std::chrono::milliseconds engineTakes)
{
    settings->setLiveTyping(true);
    settings->setPolishLevel(PolishLevel::Standard);
    settings->setReplacements({{QUuid::createUuid(), QStringLiteral("world"), QStringLiteral("café – naïve")}});
    FallingBehind typing{std::make_shared<FakeTranscriber>(), {}};
    typing.transcriber->canStream = true;
    typing.transcriber->takes = engineTakes;
    for (int words = 3; words <= longestRun; words += 3)
        typing.revisions.append(QStringLiteral("hello world ").repeated(words).trimmed());
    typing.transcriber->result.text = typing.revisions.last() + QStringLiteral(" thanks");
    return typing;
}

// Counts from the start of hotkeyActions, so it suits a case's first dictation or one that has
// emptied the list. A Commit ends the wait early, as the taps were then not taken as a lock. The
// pointer returned is borrowed from the transcriber's streams.
FakeStreamingTranscription *WaylandDictationRoad::lockDictation(FakeTranscriber &transcriber)
{
    std::future<bool> played = playKeys(chordDoubleTap);
    if (!waitForEvent([&] { return hotkeyActions.size() >= 4 || hotkeyActions.contains(HotkeyAction::Commit); })
        || !played.get() || hotkeyActions.last() != HotkeyAction::Lock || transcriber.streams.isEmpty())
        return nullptr;
    return transcriber.streams.last().get();
}

bool WaylandDictationRoad::listen()
{
    // The wait also ends when the key source is disabled, so a refusal need not be waited out; the
    // last check tells the two apart.
    return controller->startListening()
        && waitForEvent([this] { return !shortcuts.boundShortcuts().isEmpty() || !keyEvents.isEnabled(); })
        && keyEvents.isEnabled();
}

void WaylandDictationRoad::press(std::initializer_list<int> keys)
{
    for (int key : keys)
        keyboard.notifyKey(key, true);
}

void WaylandDictationRoad::release(std::initializer_list<int> keys)
{
    // Lets go in reverse, so the list given to press serves here too: {leftControl, leftAlt, keyD}
    // releases keyD first.
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        keyboard.notifyKey(*it, false);
}

std::future<bool> WaylandDictationRoad::playKeys(std::vector<KeyStroke> keys)
{
    // The bus connection and the session's path are copied here, on the caller's thread, so the
    // new thread never touches `keyboard`. Keep the future: one from std::async waits in its
    // destructor until the keys are played.
    return std::async(std::launch::async, [bus = keyboard.bus(), session = keyboard.session(), keys = std::move(keys)] {
        for (const auto &[key, pressed, after] : keys) {
            // The pause comes before its own key: {keyD, false, 50 ms} holds D for 50 ms more and
            // then lets go.
            std::this_thread::sleep_for(after);
            QDBusMessage message = QDBusMessage::createMethodCall(
                QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
                QString::fromLatin1(RemoteDesktopPortal::interface), QStringLiteral("NotifyKeyboardKeycode"));
            // The D-Bus types have to fit the portal's method: the session as an object path, the
            // options as a map, the key code signed and the state unsigned.
            message << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << key << uint(pressed ? 1 : 0);
            // Each key once the one before is taken: the portal would reorder them.
            if (bus.call(message, QDBus::Block).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        return true;
    });
}

bool WaylandDictationRoad::keyboardKeysTaken()
{
    bool taken = false;
    // Declared after the flag and so destroyed before it: the context given with the callback
    // never outlives what the callback writes to.
    QObject context;
    keyboard.whenKeysTaken(&context, [&taken] { taken = true; });
    return waitForEvent([&] { return taken; });
}

bool WaylandDictationRoad::applicationKeysTaken()
{
    bool taken = false;
    QObject context;
    poster.whenDelivered(&context, [&taken] { taken = true; });
    return waitForEvent([&] { return taken; });
}

bool WaylandDictationRoad::speakTheSentence()
{
    // Samples and frames are counted one for one, from wherever the microphone is now: with 48000
    // frames fed and 32000 samples of speech, it waits for 80000.
    const std::int64_t until = daemon->framesFed() + std::int64_t(speech.size());
    return waitForEvent([&] { return daemon->framesFed() >= until; });
}

bool WaylandDictationRoad::dictateTwice(std::chrono::milliseconds after)
{
    int keyChanges = 0;
    QObject context;
    // The connection ends with `context`, before the counter it writes to is gone.
    QObject::connect(&controller->hotkeyManager(), &HotkeyManager::dictationKeyDownChanged, &context,
                     [&keyChanges] { ++keyChanges; });
    // The sentence is awaited only once the controller records, so that all of it falls within the
    // recording.
    press({leftControl, leftAlt, keyD});
    if (!waitForEvent([this] { return controller->phase() == DictationPhase::recording(); }) || !speakTheSentence())
        return false;
    std::future<bool> played = playKeys({{keyD, false},
                                         {leftAlt, false},
                                         {leftControl, false},
                                         {leftControl, true, after},
                                         {leftAlt, true},
                                         {keyD, true}});
    // Keeps events running while the other thread plays the keys; calling get() straight away
    // would block the main thread until the last of them.
    waitForEvent([&] { return played.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Down, up and down again.
    if (!played.get() || !waitForEvent([&] { return keyChanges >= 3; }) || !speakTheSentence())
        return false;
    // The played keys end with the chord down, so the second dictation ends here.
    release({leftControl, leftAlt, keyD});
    return keyboardKeysTaken();
}

std::optional<QString> WaylandDictationRoad::clipboardText()
{
    // Reads through a separate client, as another application would paste. An exit code other than
    // zero, as wl-paste gives when nothing is copied, becomes nullopt.
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    // Our own process answers for the clipboard it holds: keep its loop running.
    if (!waitForEvent([&] { return paste.state() == QProcess::NotRunning; }) || paste.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(paste.readAllStandardOutput());
}

bool WaylandDictationRoad::chooseLayouts(const QByteArray &layouts)
{
    // The session's own settings folder (the test has one of its own).
    const QString configuration = qEnvironmentVariable("VRELL_HEADLESS_KWIN_DIR") + QStringLiteral("/home/.config");
    QFile file(configuration + QStringLiteral("/kxkbrc"));
    if (!QDir().mkpath(configuration) || !file.open(QIODevice::WriteOnly))
        return false;
    file.write("[Layout]\nLayoutList=" + layouts + "\nUse=true\n");
    // Closed before the signal goes out, so that the reader it wakes finds the whole file.
    file.close();
    // Watches before the signal is sent, so that a quick change is not missed.
    QSignalSpy changed(&keymap, &WaylandKeymap::changed);
    return QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
               QStringLiteral("/Layouts"), QStringLiteral("org.kde.keyboard"), QStringLiteral("reloadConfig")))
        && waitForEvent([&] { return changed.count() > 0; });
}

bool WaylandDictationRoad::activateLayout(quint32 index)
{
    // KWin offers its layouts on the bus once it has more than one.
    const auto offered = [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.keyboard"));
    };
    // A query that fails has the value false, and so counts as not offered yet.
    if (!waitForEvent([&] { return offered().value(); }))
        return false;
    const QDBusReply<bool> switched = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.keyboard"), QStringLiteral("/Layouts"),
                                       QStringLiteral("org.kde.KeyboardLayouts"), QStringLiteral("setLayout"))
        << index);
    // The reply only says that the switch was accepted; activeLayout, which the poster reads,
    // hears of it separately.
    return switched.isValid() && switched.value() && waitForEvent([&] { return activeLayout.index() == index; });
}

} // namespace vrell::testing
