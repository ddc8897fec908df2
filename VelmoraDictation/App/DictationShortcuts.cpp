/*
 * Keeps the hotkey manager in step with the settings and publishes whether the keys are listened
 * for. Starting is refused during a capture, during an update prompt or without authorization;
 * otherwise the stored hotkey is installed and the outcome published and recorded. A capture and
 * an update prompt each note at their beginning whether listening was on, and start it again at
 * their end only if it was, so callers must begin them before they stop listening.
 */
#include "DictationShortcuts.h"

#include "App/AuthorizationProvider.h"
#include "Hotkey/MeetingShortcut.h"
#include "Permissions/Permissions.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/KeyEventSource.h"
#include "Support/RuntimeDiagnostics.h"
#include "Support/SettingsStore.h"

namespace vrell {

namespace {

QString permissionText(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::Granted:
        return QStringLiteral("granted");
    case PermissionStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    default:
        return QStringLiteral("denied");
    }
}

} // namespace

DictationShortcuts::DictationShortcuts(Services services, HotkeyManager::Scheduler scheduleInput, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_manager(services.settings.hotkey(), services.settings.handsFree(),
                HotkeyManager::Services{services.keyEvents, services.keyPoster, services.permissions,
                                        services.diagnostics, services.clock},
                std::move(scheduleInput))
{
    SettingsStore &settings = m_services.settings;
    // Where a modifier pressed alone is not heard, such a hotkey could not trigger anything. The
    // manager was already built with the old key, so the replacement is installed as well.
    if (!m_services.keyEvents.hearsLoneModifiers()) {
        settings.replaceModifierOnlyHotkey(Hotkey::defaultDictationChord());
        install(settings.hotkey());
    }
    m_manager.engine.handsFreeEnabled = settings.handsFree();
    applyMeetingHotkey();
    // The desktop ended or gave back the listener: say so as a start would.
    connect(&m_manager, &HotkeyManager::listenerChanged, this, [this] {
        // With no tap there is nothing to report: publishing would set the unavailable message.
        if (m_manager.hasTap())
            publishListening(isListening());
    });
    connect(&settings, &SettingsStore::changed, this, [this](const QString &key) {
        // The dictation hotkey is not followed here; changeHotkey() installs it at once, and
        // start() installs whatever is stored.
        if (key == SettingsKeys::handsFree)
            m_manager.engine.handsFreeEnabled = m_services.settings.handsFree();
        else if (key == SettingsKeys::meetingHotkey || key == SettingsKeys::meetingShortcutEnabled)
            applyMeetingHotkey();
    });
}

template <typename Value> void DictationShortcuts::publish(Value &field, Value value)
{
    if (field == value)
        return;
    // Assigned before the signal, so a listener reading the field sees the new value.
    field = std::move(value);
    emit changed();
}

bool DictationShortcuts::isListening() const
{
    return m_manager.hasTap() && m_manager.isTapEnabled();
}

bool DictationShortcuts::start()
{
    if (m_capture.isCapturing || m_updatePromptPresented || !m_services.authorization.isAuthorized())
        return false;
    install(m_services.settings.hotkey());
    // When the keys are already listened for, the manager is not started again, but the state is
    // still published and recorded.
    publishListening(isListening() || m_manager.start());
    return m_isActive;
}

void DictationShortcuts::publishListening(bool active)
{
    const SettingsStore &settings = m_services.settings;
    publish(m_isActive, active);
    publish(m_error, active ? std::nullopt : std::optional<QString>(unavailableMessage));
    const Permissions &permissions = m_services.permissions;
    m_services.diagnostics.record(
        QStringLiteral("shortcut"),
        {{QStringLiteral("active"), RuntimeDiagnostics::text(active)},
         {QStringLiteral("accessibility"),
          permissions.accessibilityStatus() == PermissionStatus::Granted ? QStringLiteral("granted")
                                                                         : QStringLiteral("denied")},
         {QStringLiteral("microphone"), permissionText(permissions.microphoneStatus())},
         {QStringLiteral("key"), settings.hotkey().displayName(m_services.keyboardLayout)},
         {QStringLiteral("listenAccess"), RuntimeDiagnostics::text(m_services.keyEvents.canListen())},
         {QStringLiteral("postAccess"), RuntimeDiagnostics::text(m_services.keyPoster.canPost())}});
}

// Leaves the error as it is, since a requested stop is not a failure to listen.
void DictationShortcuts::stop()
{
    m_manager.stop();
    publish(m_isActive, false);
}

void DictationShortcuts::resetSession(bool locked)
{
    // Only a hold or lock left half-finished makes the keys scheduled so far
    // stale. Where the key's own release ended the session, what was heard
    // after it belongs to the next one: on Wayland a press at once again
    // arrives together with a release held back for Escape.
    if (m_manager.engine.isHeld || m_manager.engine.isLocked || locked)
        m_manager.inputGeneration += 1;
    m_manager.engine.isHeld = false;
    m_manager.engine.isLocked = locked;
    m_manager.engine.lastTapTime = -1;
    m_manager.engine.modifierKeyDown = false;
    m_manager.updateBindings();
}

void DictationShortcuts::install(const Hotkey &hotkey)
{
    // Installing the same key again, as a repeated start() does, must not disturb a running hold.
    if (m_manager.engine.hotkey == hotkey)
        return;
    // The running session is aborted while its engine still exists; the new engine starts without
    // its hold or lock.
    m_manager.abortSession();
    m_manager.engine = HotkeyEngine(hotkey, m_services.settings.handsFree());
    m_manager.updateBindings();
}

void DictationShortcuts::applyMeetingHotkey()
{
    const SettingsStore &settings = m_services.settings;
    m_manager.setMeetingHotkey(settings.meetingShortcutEnabled() ? std::optional<Hotkey>(settings.meetingHotkey())
                                                                 : std::nullopt);
}

bool DictationShortcuts::needsChord() const
{
    return !m_services.keyEvents.hearsLoneModifiers();
}

// Where lone modifiers are not heard, a lone modifier or a key without any matched modifier is
// dropped silently, and the stored hotkey stays.
void DictationShortcuts::changeHotkey(const Hotkey &hotkey)
{
    if (needsChord() && (hotkey.isModifierKey || !(hotkey.modifiers & ModifierFlag::Matched)))
        return;
    m_services.settings.setHotkey(hotkey);
    install(hotkey);
}

bool DictationShortcuts::changeMeetingHotkey(const Hotkey &hotkey)
{
    if (MeetingShortcut::problem(hotkey, m_services.settings.hotkey()))
        return false;
    // Only stored here: the settings' change signal, connected in the constructor, hands the key
    // to the manager.
    m_services.settings.setMeetingHotkey(hotkey);
    return true;
}

// Checks for a problem again because changeHotkey() does not compare with the meeting hotkey, so a
// later dictation key can clash with one accepted earlier.
bool DictationShortcuts::meetingShortcutIsUsable() const
{
    const SettingsStore &settings = m_services.settings;
    return settings.meetingShortcutEnabled() && !MeetingShortcut::problem(settings.meetingHotkey(), settings.hotkey());
}

void DictationShortcuts::beginCapture()
{
    publish(m_capture, ShortcutCaptureState{true, isListening()});
}

void DictationShortcuts::endCapture()
{
    if (!m_capture.isCapturing)
        return;
    // Copied out first, because the next line resets it. The capture must be cleared before
    // start(), which refuses while one is open.
    const bool resume = m_capture.resumeListening;
    publish(m_capture, ShortcutCaptureState{});
    if (resume)
        start();
}

void DictationShortcuts::beginUpdatePrompt()
{
    m_resumeAfterUpdatePrompt = isListening();
    m_updatePromptPresented = true;
}

void DictationShortcuts::endUpdatePrompt()
{
    // Cleared first, since start() refuses while the prompt counts as presented.
    m_updatePromptPresented = false;
    if (m_resumeAfterUpdatePrompt)
        start();
    // Dropped even if start() was refused, so a note serves one prompt only.
    m_resumeAfterUpdatePrompt = false;
}

// Ends a capture without resuming. An open update prompt still counts as presented and blocks
// start() until endUpdatePrompt().
void DictationShortcuts::forgetResumption()
{
    publish(m_capture, ShortcutCaptureState{});
    m_resumeAfterUpdatePrompt = false;
}

} // namespace vrell
