/*
 * Connects the key listener to the hotkey engine and reports the results as signals. Events enter
 * through handleTapEvent(), which filters them, deals with listener changes at once and queues
 * ordinary input for handleInput(), where the meeting shortcut is tried before the engine. Two
 * generation counters, captured when input is queued, make it stale after an abort, a stop or a
 * change of meeting hotkey. Whenever session state changes, updateBindings() has to follow,
 * because Escape is requested only while a session is held or locked.
 */
#include "HotkeyManager.h"

#include "Clock.h"
#include "DiagnosticsRecorder.h"
#include "Hotkey/MeetingShortcut.h"
#include "Permissions/Permissions.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/KeyEventSource.h"

#include <QTimer>

namespace vrell {

namespace {

QString truth(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The epoch is arbitrary; the engine only uses differences between these times.
double secondsSince(Clock::MonotonicTime time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Runs the work on a later turn of the event loop; Qt drops it if the context is destroyed first.
HotkeyManager::Scheduler nextTurnScheduler(QObject *context)
{
    return [context](std::function<void()> work) { QTimer::singleShot(0, context, std::move(work)); };
}

} // namespace

// Without a scheduler given, input waits for the next event loop turn. m_alive is a shared cell
// pointing here, which queued work refers to weakly.
HotkeyManager::HotkeyManager(const Hotkey &hotkey, bool handsFree, Services services, Scheduler scheduleInput,
                             QObject *parent)
    : QObject(parent)
    , engine(hotkey, handsFree)
    , m_services(services)
    , m_scheduleInput(scheduleInput ? std::move(scheduleInput) : nextTurnScheduler(this))
    , m_alive(std::make_shared<HotkeyManager *>(this))
{
}

// The cell is cleared for queued work, and the listener removed because its handler captures this.
HotkeyManager::~HotkeyManager()
{
    *m_alive = nullptr;
    m_services.keyEvents.remove();
}

void HotkeyManager::setMeetingHotkey(const std::optional<Hotkey> &hotkey)
{
    if (hotkey == m_meetingHotkey)
        return;
    m_meetingHotkey = hotkey;
    // Input already queued under the old shortcut must not trigger the new one. It still reaches
    // the engine.
    ++m_meetingInputGeneration;
    m_meetingKeyDown.reset();
    updateBindings();
}

void HotkeyManager::updateBindings()
{
    BoundKeys keys;
    const Hotkey &dictation = engine.hotkey;
    // A modifier-only hotkey has no chord to bind, so the field keeps its default.
    if (!dictation.isModifierKey)
        keys.dictation = KeyChord{dictation.keyCode, dictation.modifiers & ModifierFlag::Matched};
    // A meeting hotkey that conflicts with the dictation hotkey is left unbound;
    // handleMeetingShortcut() applies the same test.
    if (m_meetingHotkey && !MeetingShortcut::problem(*m_meetingHotkey, dictation))
        keys.meeting = KeyChord{m_meetingHotkey->keyCode, m_meetingHotkey->modifiers & ModifierFlag::Matched};
    keys.cancel = engine.isHeld || engine.isLocked;
    // The desktop matches Escape with every modifier held: pressed while the
    // chord is down, Escape comes with the chord's modifiers. Bound for the
    // whole session, so that holding the key again in a locked one needs no
    // binding anew.
    if (keys.cancel && !dictation.isModifierKey)
        keys.cancelModifiers = dictation.modifiers & ModifierFlag::Matched;
    m_services.keyEvents.bindKeys(keys);
}

QMap<QString, QString> HotkeyManager::accessFields() const
{
    return {
        {QStringLiteral("listenAccess"), truth(m_services.keyEvents.canListen())},
        {QStringLiteral("postAccess"), truth(m_services.poster.canPost())},
        {QStringLiteral("accessibility"), truth(isAccessibilityTrusted())},
    };
}

bool HotkeyManager::isAccessibilityTrusted() const
{
    return m_services.permissions.accessibilityStatus() == PermissionStatus::Granted;
}

bool HotkeyManager::start()
{
    // Ends any earlier listener and session first, which may emit Cancel.
    stop();
    const QMap<QString, QString> base = accessFields();
    auto withMode = [&base](const QString &mode) {
        QMap<QString, QString> fields = base;
        fields.insert(QStringLiteral("mode"), mode);
        return fields;
    };
    const auto handler = [this](const KeyEvent &event) { handleTapEvent(event); };
    QString mode = QStringLiteral("listenOnly");
    if (!m_services.keyEvents.install(KeyListenMode::ListenOnly, handler)) {
        m_services.diagnostics.record(QStringLiteral("hotkey.tap.create_failed"), withMode(mode));
        // The second mode is tried only with accessibility granted; otherwise the failure is
        // final.
        if (!isAccessibilityTrusted()) {
            m_services.diagnostics.record(QStringLiteral("hotkey.tap.unavailable"), withMode(mode));
            return false;
        }
        mode = QStringLiteral("defaultPassThrough");
        if (!m_services.keyEvents.install(KeyListenMode::DefaultPassThrough, handler)) {
            m_services.diagnostics.record(QStringLiteral("hotkey.tap.unavailable"), withMode(mode));
            return false;
        }
    }
    QMap<QString, QString> created = withMode(mode);
    created.insert(QStringLiteral("enabled"), truth(isTapEnabled()));
    created.insert(QStringLiteral("keyCode"), QString::number(engine.hotkey.keyCode));
    created.insert(QStringLiteral("modifierOnly"), truth(engine.hotkey.isModifierKey));
    m_services.diagnostics.record(QStringLiteral("hotkey.tap.created"), created);
    // The bindings sent during stop() went out after the listener was removed, so they are sent
    // again now that one is installed.
    updateBindings();
    // Can be false although installation succeeded, when the listener is installed but not
    // enabled.
    return isTapEnabled();
}

void HotkeyManager::stop()
{
    // Covers queued meeting presses; abortSession() raises the other counter.
    ++m_meetingInputGeneration;
    m_meetingKeyDown.reset();
    m_services.keyEvents.remove();
    // A listener no longer there never tells the release.
    setDictationKeyDown(false);
    abortSession();
}

void HotkeyManager::abortSession()
{
    // Read before the flags are cleared, otherwise Cancel would never be sent.
    const bool wasRunning = engine.isHeld || engine.isLocked;
    // Without this, a key-down queued before the abort would begin a new session after it.
    ++inputGeneration;
    engine.isHeld = false;
    engine.isLocked = false;
    engine.lastTapTime = -1;
    engine.modifierKeyDown = false;
    updateBindings();
    // Sent last, so that a slot calling back in finds the engine idle and the bindings current.
    if (wasRunning)
        emit actionTriggered(HotkeyAction::Cancel);
}

bool HotkeyManager::hasTap() const
{
    return m_services.keyEvents.isInstalled();
}

bool HotkeyManager::isTapEnabled() const
{
    return m_services.keyEvents.isInstalled() && m_services.keyEvents.isEnabled();
}

void HotkeyManager::handleTapEvent(const KeyEvent &event)
{
    if (event.isOwnSynthetic)
        return;
    if (event.type == KeyEventType::KeyDown) {
        if (event.isAutorepeat)
            return;
        if (event.keyCode == KeyCode::Escape) {
            // The same press may arrive through more than one listener.
            if (m_lastEscapeTimestamp == event.timestamp)
                return;
            m_lastEscapeTimestamp = event.timestamp;
            // Announced on arrival, while the engine handles the same press only when the queued
            // input runs.
            if (engine.isHeld || engine.isLocked)
                emit escapePressed();
        }
    }
    if (event.type == KeyEventType::ListenerChanged) {
        // A key held as the listener went is never released.
        if (!isTapEnabled()) {
            setDictationKeyDown(false);
            abortSession();
        }
        emit listenerChanged();
        return;
    }
    if (event.type == KeyEventType::TapDisabledByTimeout || event.type == KeyEventType::TapDisabledByUserInput) {
        const bool enabled = hasTap() && m_services.keyEvents.reenable();
        m_services.diagnostics.record(QStringLiteral("hotkey.tap.reenabled"),
                                      {{QStringLiteral("reason"),
                                        event.type == KeyEventType::TapDisabledByTimeout ? QStringLiteral("timeout")
                                                                                         : QStringLiteral("userInput")},
                                       {QStringLiteral("enabled"), truth(enabled)}});
        return;
    }
    // Taken now, not when the queued work runs, so that a slow event loop cannot stretch a 0.10
    // second tap into a hold.
    const double time = secondsSince(event.arrivedAt.value_or(m_services.clock.monotonicNow()));
    // Only asks the engine and queues nothing: the session stays held until a normal key-up comes
    // through.
    if (event.type == KeyEventType::KeyUpAhead) {
        if (engine.releaseCommits(event.keyCode, time))
            emit commitAhead();
        return;
    }
    // Tracks the physical key on arrival, so dictationKeyDownChanged can precede the engine's
    // action for the same event.
    noteDictationKey(event);
    const qint64 generation = inputGeneration;
    const qint64 meetingGeneration = m_meetingInputGeneration;
    // Captures plain values and a weak reference, so the work can outlive both the event and the
    // manager.
    m_scheduleInput([alive = std::weak_ptr(m_alive), type = event.type, keyCode = event.keyCode, flags = event.flags,
                     time, generation, meetingGeneration] {
        const auto owner = alive.lock();
        HotkeyManager *manager = owner ? *owner : nullptr;
        // A stale input generation drops the event entirely; a stale meeting generation only
        // switches off the shortcut check below.
        if (!manager || manager->inputGeneration != generation)
            return;
        manager->handleInput(type, keyCode, flags, time, manager->m_meetingInputGeneration == meetingGeneration);
    });
}

void HotkeyManager::noteDictationKey(const KeyEvent &event)
{
    const Hotkey &hotkey = engine.hotkey;
    if (event.keyCode != hotkey.keyCode)
        return;
    if (hotkey.isModifierKey) {
        // Flips its own record of the key, not the engine's, which may lag behind by the events
        // still queued.
        if (event.type == KeyEventType::FlagsChanged)
            setDictationKeyDown(ModifierEventState::isDown(event.keyCode, event.flags).value_or(!m_dictationKeyDown));
    } else if (event.type == KeyEventType::KeyDown) {
        if ((event.flags & ModifierFlag::Matched) == (hotkey.modifiers & ModifierFlag::Matched))
            setDictationKeyDown(true);
    } else if (event.type == KeyEventType::KeyUp) {
        // Modifiers are ignored here, as in the engine, so letting go of them first does not leave
        // the key marked as down.
        setDictationKeyDown(false);
    }
}

void HotkeyManager::setDictationKeyDown(bool down)
{
    // Signals transitions only; setting the same state twice is silent.
    if (std::exchange(m_dictationKeyDown, down) != down)
        emit dictationKeyDownChanged(down);
}

// Needs m_meetingHotkey to be set, which handleInput() checks. True means the press is used up and
// the engine does not see it.
bool HotkeyManager::handleMeetingShortcut(quint16 keyCode, quint64 flags)
{
    const Hotkey &meeting = *m_meetingHotkey;
    if (MeetingShortcut::problem(meeting, engine.hotkey))
        return false;
    if (meeting.isModifierKey || meeting.keyCode != keyCode
        || (meeting.modifiers & ModifierFlag::Matched) != (flags & ModifierFlag::Matched)) {
        return false;
    }
    // The key is still down from an earlier press, so the shortcut does not fire twice.
    if (m_meetingKeyDown)
        return true;
    m_meetingKeyDown = keyCode;
    // During a session the press is swallowed without a signal, and the key has to be released
    // before it can fire.
    if (engine.isHeld || engine.isLocked)
        return true;
    emit meetingShortcutPressed();
    return true;
}

void HotkeyManager::handleInput(quint32 type, quint16 keyCode, quint64 flags, double time, bool allowMeeting)
{
    // Runs even when allowMeeting is false, or the shortcut would stay blocked. The key-up still
    // goes on to the engine.
    if (type == KeyEventType::KeyUp && m_meetingKeyDown == keyCode)
        m_meetingKeyDown.reset();
    if (type == KeyEventType::KeyDown && allowMeeting && m_meetingHotkey && handleMeetingShortcut(keyCode, flags))
        return;

    const HotkeyAction action = engine.handle(type, keyCode, flags, time);
    if (keyCode == engine.hotkey.keyCode) {
        // No value means that the flags name no side, or that the hotkey is an ordinary key.
        const auto down = ModifierEventState::isDown(keyCode, flags);
        m_services.diagnostics.record(
            QStringLiteral("hotkey.configured_event"),
            {{QStringLiteral("keyCode"), QString::number(keyCode)},
             {QStringLiteral("type"), QString::number(type)},
             {QStringLiteral("flags"), QString::number(flags, 16)},
             {QStringLiteral("selectedDown"), down ? truth(*down) : QStringLiteral("aggregateOnly")},
             {QStringLiteral("action"), hotkeyActionName(action)},
             {QStringLiteral("held"), truth(engine.isHeld)},
             {QStringLiteral("locked"), truth(engine.isLocked)}});
    } else if (action != HotkeyAction::None) {
        m_services.diagnostics.record(QStringLiteral("hotkey.session_action"),
                                      {{QStringLiteral("action"), hotkeyActionName(action)}});
    }
    if (action != HotkeyAction::None) {
        // Bindings come before the signal, so that Escape is already requested when a slot learns
        // of Begin.
        updateBindings();
        emit actionTriggered(action);
    }
}

} // namespace vrell
