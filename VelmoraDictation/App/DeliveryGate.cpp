/*
 * Remembers where a recording began and closes for good, until the next open, once the user or the
 * focus leaves that place. open captures the destination and starts the input watch, whose events
 * reach handle; those that count as acting elsewhere call invalidate. Before each paste or stretch
 * of live typing, allows compares the present focus with the original, and a failed comparison
 * closes the gate too.
 */
#include "DeliveryGate.h"

#include "App/AuthorizationProvider.h"
#include "Hotkey/Hotkey.h"
#include "Permissions/Permissions.h"
#include "Platform/KeyEventPoster.h"
#include "Support/SettingsStore.h"

namespace vrell {

DeliveryGate::DeliveryGate(Services services, std::function<bool()> isRecording)
    : m_services(services)
    , m_isRecording(std::move(isRecording))
{
}

DeliveryGate::~DeliveryGate()
{
    close();
}

void DeliveryGate::open()
{
    const Workspace &workspace = m_services.workspace;
    const Accessibility &accessibility = m_services.accessibility;
    m_destination.emplace(
        DictationDestinationSnapshot::capture(workspace, accessibility),
        [&workspace, &accessibility] { return DictationDestinationSnapshot::capture(workspace, accessibility); });
    m_droppedKeys = false;
    m_services.inputWatch.start([this](const WatchedInput &input) { handle(input); });
    m_originWindow = m_services.inputWatch.activeWindow();
    m_watching = true;
}

void DeliveryGate::close()
{
    // m_droppedKeys is left alone, so droppedKeys can still be asked after closing; only the next
    // open resets it.
    m_destination.reset();
    if (m_watching) {
        m_services.inputWatch.stop();
        m_watching = false;
    }
}

bool DeliveryGate::originTakesLiveTyping() const
{
    if (!m_destination || !m_destination->original)
        return false;
    const auto &origin = *m_destination->original;
    return origin.focusedElement && origin.selection && origin.selection->length == 0;
}

TextEditOutcome DeliveryGate::rewriteAtOrigin(const QString &shown, const QString &wanted) const
{
    // isClosed comes first because it also covers a missing destination, which the following tests
    // dereference.
    if (isClosed() || !m_destination->original || !m_destination->original->focusedElement)
        return TextEditOutcome::unavailable;
    return m_services.accessibility.rewriteBeforeCaret(*m_destination->original->focusedElement, shown, wanted);
}

void DeliveryGate::invalidate()
{
    // The exchange lets only the first call per recording drop keys. dropUndelivered stands before
    // the || so that it runs whatever m_droppedKeys holds.
    if (m_destination && !std::exchange(m_destination->isInvalidated, true))
        m_droppedKeys = m_services.keyPoster.dropUndelivered() || m_droppedKeys;
}

bool DeliveryGate::allows(bool live)
{
    bool ok = m_services.authorization.isAuthorized()
        && m_services.permissions.accessibilityStatus() == PermissionStatus::Granted && m_destination
        && !m_destination->isInvalidated && m_destination->original;
    if (ok) {
        const auto current = m_destination->readSettlingOrigin();
        // Pasting passes true and so compares the selection as well; live typing passes false,
        // because its own output moves the caret.
        ok = current && m_destination->original->matches(*current, !live);
    }
    if (!ok)
        invalidate();
    return ok;
}

void DeliveryGate::handle(const WatchedInput &input)
{
    if (!m_destination)
        return;
    if (input.kind == WatchedInput::Kind::Activation) {
        if (!isOrigin(input))
            invalidate();
        return;
    }
    if (input.isOwnSynthetic || input.isOnOwnPanel)
        return;
    if (input.kind == WatchedInput::Kind::KeyDown) {
        const Hotkey &hotkey = m_services.settings.hotkey();
        // Only the key code and the Matched modifiers are compared, so other flags make no
        // difference. The same key with different matched modifiers is ordinary input and closes
        // the gate.
        if (!hotkey.isModifierKey && input.keyCode == hotkey.keyCode
            && (input.flags & ModifierFlag::Matched) == (hotkey.modifiers & ModifierFlag::Matched))
            return;
        if (input.keyCode == KeyCode::Escape && m_isRecording())
            return;
    }
    invalidate();
}

bool DeliveryGate::isOrigin(const WatchedInput &activation) const
{
    if (!m_destination->original)
        return false;
    // Another window is another destination, whichever process owns it.
    if (!m_originWindow.isEmpty() && !activation.window.isEmpty())
        return activation.window == m_originWindow;
    // Reached when either window is unnamed; any window of the original process then counts as the
    // origin.
    return m_destination->original->processIdentifier == activation.processIdentifier;
}

} // namespace vrell
