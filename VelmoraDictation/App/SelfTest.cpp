/*
 * Runs labelled checks in a fixed order, feeding the components scripted input and comparing the
 * results. Each check reports through expect(), which prints a line and collects the labels that
 * failed; run() turns that list into the summary and the exit status. The state directory is
 * redirected before the first check, so nothing that opens state may move ahead of that step.
 */
#include "SelfTest.h"

#include "App/NullKeyEventPoster.h"
#include "Hotkey/HotkeyEngine.h"
#include "Injection/LiveTyper.h"
#include "Injection/TextInjector.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/PlatformServices.h"
#include "Platform/Workspace.h"
#include "PrivateFiles.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "Support/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace vrell {
namespace {

constexpr quint16 optionKey = KeyCode::LeftOption;
constexpr quint16 escapeKey = KeyCode::Escape;
constexpr quint16 f5Key = 96;
// Stands for a key the engine under test is not bound to.
constexpr quint16 f6Key = 97;

// The process id keeps two simultaneous runs apart. The name serves both the work folder and the
// settings suite.
QString privateName()
{
    return QStringLiteral("velmora-dictation-selftest-") + QString::number(QCoreApplication::applicationPid());
}

// A fresh folder only this process can have made: a fixed name in the
// shared temporary directory could be planted beforehand.
QString makeWorkFolder()
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable buffer,
    // and it holds the real path afterwards.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + privateName()
                                           + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

// A modifier key is reported as a change of flags, not as key down and key up: the press carries
// the Option flag and the release in optionUp() carries none. The times are supplied by the
// caller, so no check has to wait.
HotkeyAction optionDown(HotkeyEngine &engine, double time)
{
    return engine.handle(KeyEventType::FlagsChanged, optionKey, ModifierFlag::Option, time);
}

HotkeyAction optionUp(HotkeyEngine &engine, double time)
{
    return engine.handle(KeyEventType::FlagsChanged, optionKey, 0, time);
}

} // namespace

SelfTest::SelfTest(std::ostream &out, std::function<int()> doctor)
    : m_out(out)
    , m_doctor(std::move(doctor))
{
}

int SelfTest::run()
{
    const QString folder = makeWorkFolder();
    // Every state path of this process now lies in the work folder.
    if (!folder.isEmpty())
        qputenv("VELMORA_DICTATION_STATE_DIR", QFile::encodeName(folder));

    checkHotkeyEngine();
    checkHotkeyCoding();
    checkHistory(folder);
    checkInjector();
    checkLiveTyper();
    checkVersionComparison();
    // Any status other than zero from the doctor fails the whole self-test.
    expect(m_doctor() == 0, QStringLiteral("doctor: runs"));
    // The suite is named independently of the work folder, so this check runs even when no folder
    // could be made.
    checkSettings(privateName());

    if (m_failures.isEmpty())
        m_out << "\nselftest passed\n";
    else
        m_out << "\nselftest FAILED: " << m_failures.join(QStringLiteral(", ")).toStdString() << '\n';
    m_out.flush();
    // The test for an empty name is essential: a QDir made from an empty path means the current
    // directory, which would then be removed with everything in it.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    return m_failures.isEmpty() ? 0 : 1;
}

// A failure does not end the run; the remaining checks still report, and the label is kept for the
// summary.
void SelfTest::expect(bool condition, const QString &label)
{
    m_out << (condition ? "ok  " : "FAIL ") << label.toStdString() << '\n';
    if (!condition)
        m_failures.append(label);
}

void SelfTest::checkHotkeyEngine()
{
    // One engine goes through the whole sequence, so each step starts from the state the last one
    // left, and the times have to keep rising. The second argument turns hands-free locking on.
    HotkeyEngine option({optionKey, 0, true}, true);
    expect(optionDown(option, 0.0) == HotkeyAction::Begin, QStringLiteral("hotkey: modifier down begins"));
    expect(optionUp(option, 0.5) == HotkeyAction::Commit, QStringLiteral("hotkey: release after hold commits"));
    optionDown(option, 1.0);
    // Held for 0.05, against 0.5 for the press that committed.
    expect(optionUp(option, 1.05) == HotkeyAction::Cancel, QStringLiteral("hotkey: short tap cancels"));
    optionDown(option, 2.0);
    expect(option.handle(KeyEventType::KeyDown, escapeKey, ModifierFlag::Option, 2.2) == HotkeyAction::Cancel,
           QStringLiteral("hotkey: esc while held cancels"));
    // Escape already ended this press at 2.2, so the physical release at 2.3 must not produce a
    // second result.
    expect(optionUp(option, 2.3) == HotkeyAction::None,
           QStringLiteral("hotkey: release after Escape does not restart"));
    // Two taps of 0.05 each, the second beginning 0.15 after the first was released (3.05 to 3.2),
    // count as a double press.
    optionDown(option, 3.0);
    optionUp(option, 3.05);
    optionDown(option, 3.2);
    expect(optionUp(option, 3.25) == HotkeyAction::Lock, QStringLiteral("hotkey: double-press locks hands-free"));
    // The engine is still locked here, so a hold of 0.6, longer than the one that committed
    // earlier, must do nothing.
    optionDown(option, 4.0);
    expect(optionUp(option, 4.6) == HotkeyAction::None, QStringLiteral("hotkey: taps ignored while locked"));
    // Escape commits while locked, whereas it cancelled during a held press.
    expect(option.handle(KeyEventType::KeyDown, escapeKey, 0, 5.0) == HotkeyAction::Commit,
           QStringLiteral("hotkey: esc finishes hands-free"));

    // The taps and the gap are the same as in the locking sequence; only the hands-free flag
    // differs. The second tap must therefore cancel like a single one.
    HotkeyEngine withoutHandsFree({optionKey, 0, true}, false);
    optionDown(withoutHandsFree, 0.0);
    optionUp(withoutHandsFree, 0.05);
    optionDown(withoutHandsFree, 0.2);
    expect(optionUp(withoutHandsFree, 0.25) == HotkeyAction::Cancel,
           QStringLiteral("hotkey: hands-free off means double-press never locks"));

    // A regular key arrives as KeyDown and KeyUp instead of FlagsChanged, so it takes a separate
    // engine and different events.
    HotkeyEngine regular({f5Key, 0, false}, true);
    expect(regular.handle(KeyEventType::KeyDown, f5Key, 0, 0.0) == HotkeyAction::Begin,
           QStringLiteral("hotkey: regular key begins"));
    expect(regular.handle(KeyEventType::KeyUp, f5Key, 0, 0.4) == HotkeyAction::Commit,
           QStringLiteral("hotkey: regular key commits"));
    expect(regular.handle(KeyEventType::KeyDown, f6Key, 0, 1.0) == HotkeyAction::None,
           QStringLiteral("hotkey: other keys ignored"));
}

void SelfTest::checkHotkeyCoding()
{
    const Hotkey hotkey{f5Key, ModifierFlag::Command, false};
    // Starts as false so that an exception while encoding or decoding shows up as a failed check
    // instead of ending the run.
    bool equal = false;
    try {
        equal = Hotkey::fromJsonBytes(hotkey.toJsonBytes()) == hotkey;
    } catch (const std::exception &) {
    }
    expect(equal, QStringLiteral("hotkey: codable round-trip"));
}

void SelfTest::checkHistory(const QString &folder)
{
    // These labels repeat those of the checks further down and must be kept in step with them, so
    // that the report has the same lines in both cases.
    if (folder.isEmpty()) {
        // Without its own work folder the history would be written somewhere
        // real: these checks fail instead.
        for (const char *label :
             {"history: append order", "history: persisted + reloaded", "history: clear", "history: limit enforced"})
            expect(false, QString::fromLatin1(label));
        return;
    }
    const QString historyPath = folder + QStringLiteral("/history.json");
    HistoryStore history(historyPath);
    history.append(
        HistoryEntry::make(QStringLiteral("hello world"), std::nullopt, 1.2, QDateTime::currentDateTimeUtc()), 50);
    history.append(HistoryEntry::make(QStringLiteral("second"), std::nullopt, 0.8, QDateTime::currentDateTimeUtc()),
                   50);
    // Entries are kept newest first: "second" was appended last and must be at the front.
    expect(history.entries().size() == 2 && history.entries().first().text == QStringLiteral("second"),
           QStringLiteral("history: append order"));

    // The store writes on its own queue; a reader after the flush sees it.
    history.flush();
    // A separate store on the same path shares no memory with the first, so its two entries can
    // only have come from the file.
    const HistoryStore reloaded(historyPath);
    expect(reloaded.entries().size() == 2, QStringLiteral("history: persisted + reloaded"));

    history.clear();
    expect(history.entries().isEmpty(), QStringLiteral("history: clear"));

    HistoryStore limited(folder + QStringLiteral("/h2.json"));
    // Ten appends with a limit of 5 must leave five entries with "e9" in front, which shows that
    // the limit drops older entries and does not refuse new ones.
    for (int index = 0; index < 10; ++index)
        limited.append(
            HistoryEntry::make(QStringLiteral("e%1").arg(index), std::nullopt, 0, QDateTime::currentDateTimeUtc()), 5);
    expect(limited.entries().size() == 5 && limited.entries().first().text == QStringLiteral("e9"),
           QStringLiteral("history: limit enforced"));
}

void SelfTest::checkInjector()
{
    MemoryPasteboard pasteboard;
    // Posts nothing: only the injector's clipboard snapshot is exercised.
    NullKeyEventPoster poster;
    const auto workspace = PlatformServices::makeWorkspace();
    TextInjector injector(pasteboard, poster, *workspace);

    pasteboard.setPlainText(QStringLiteral("user clipboard"));
    // Taken before the dictated text replaces the clipboard, since restore() can only bring back
    // what was there at this point.
    const PasteboardContents saved = injector.snapshot();
    pasteboard.setPlainText(QStringLiteral("dictated text"));
    expect(pasteboard.plainText() == QStringLiteral("dictated text"), QStringLiteral("injector: text staged"));
    injector.restore(saved);
    expect(pasteboard.plainText() == QStringLiteral("user clipboard"), QStringLiteral("injector: clipboard restored"));
}

void SelfTest::checkLiveTyper()
{
    const TypedTextDiff rewind = TypedTextDiff::from(QStringLiteral("I went their"),
                                                     QStringLiteral("I went there today"));
    expect(rewind.deleteCount == 2 && rewind.insertion == QStringLiteral("re today"),
           QStringLiteral("livetyper: diff rewinds to divergence"));
    // The thumb and its skin tone are two code points, or four UTF-16 units, but one visible
    // character, so a single backspace must be counted.
    const TypedTextDiff emoji = TypedTextDiff::from(QStringLiteral("ok 👍🏽"), QStringLiteral("ok 🎉"));
    expect(emoji.deleteCount == 1, QStringLiteral("livetyper: grapheme backspaces"));

    NullKeyEventPoster poster;
    MemoryPasteboard pasteboard;
    const auto workspace = PlatformServices::makeWorkspace();
    TextInjector injector(pasteboard, poster, *workspace);
    LiveTyper typer(poster, injector);
    // The poster returns false for everything, so this checks what the typer records, not what
    // reaches a window.
    typer.apply(QStringLiteral("hello"));
    typer.apply(QStringLiteral("hello world"));
    const bool tracked = typer.typed == QStringLiteral("hello world");
    // A frozen typer must ignore eraseAll(), so the recorded text is expected to be unchanged
    // afterwards.
    typer.isFrozen = true;
    typer.eraseAll();
    expect(tracked && typer.typed == QStringLiteral("hello world"),
           QStringLiteral("livetyper: tracks text, freeze stops edits"));
}

void SelfTest::checkVersionComparison()
{
    expect(Updater::semverLess(QStringLiteral("1.0.0"), QStringLiteral("1.0.1")),
           QStringLiteral("updater: patch compare"));
    // Compared as text, "1.9.0" would sort after "1.10.0" because 9 is greater than 1, so the
    // fields must be compared as numbers. The leading "v" has to be accepted too.
    expect(Updater::semverLess(QStringLiteral("v1.9.0"), QStringLiteral("v1.10.0")),
           QStringLiteral("updater: no lexicographic trap"));
    // The first field decides, although both later fields of 2.0.0 are smaller than those of
    // 1.9.9.
    expect(!Updater::semverLess(QStringLiteral("2.0.0"), QStringLiteral("1.9.9")), QStringLiteral("updater: not less"));
}

void SelfTest::checkSettings(const QString &suiteName)
{
    bool roundTripped = false;
    try {
        const auto suite = DefaultsDomains::openSuite(suiteName);
        // Process ids are reused, so a suite of this name may be left from an earlier run;
        // clearing and saving it keeps old values from passing the check.
        suite->clear();
        DefaultsDomains::save(*suite);
        const Hotkey hotkey{f5Key, ModifierFlag::Command, false};
        {
            // The inner scope destroys the writer before the suite is opened again, so the values
            // are read back through a new suite and a new store.
            SettingsStore writer(*suite, {});
            writer.setHotkey(hotkey);
            writer.setLaunchAtLogin(true);
        }
        const auto reopened = DefaultsDomains::openSuite(suiteName);
        const SettingsStore reader(*reopened, {});
        roundTripped = reader.hotkey() == hotkey && reader.launchAtLogin();
        // The result is already set, so an exception thrown while removing the file would not
        // change it.
        PrivateFiles::remove(DefaultsDomains::filePath(*suite));
    } catch (const std::exception &) {
    }
    expect(roundTripped, QStringLiteral("settings: round-trip"));
}

} // namespace vrell
