/*
 * Captures the place where dictation begins and compares it with later ones, letting an origin
 * whose focus went unread be filled in once.
 */
#include "DictationDestination.h"

#include "Platform/Workspace.h"

namespace vrell {

std::optional<DictationDestinationSnapshot> DictationDestinationSnapshot::capture(const Workspace &workspace,
                                                                                  const Accessibility &accessibility)
{
    const auto application = workspace.frontmostApplication();
    if (!application)
        return std::nullopt;
    const FocusReading reading = accessibility.readFocus(application->processIdentifier);
    // An unreached application and one with nothing focused both leave the element empty; only the
    // last field tells them apart, for readSettlingOrigin().
    DictationDestinationSnapshot snapshot{application->processIdentifier, std::nullopt, std::nullopt, reading.reached};
    if (reading.focused) {
        snapshot.focusedElement = reading.focused->element;
        snapshot.selection = reading.focused->selection;
    }
    return snapshot;
}

bool DictationDestinationSnapshot::matches(const DictationDestinationSnapshot &current, bool compareSelection) const
{
    // An origin without an element does not match a later reading that has one, even in the same
    // process.
    if (processIdentifier != current.processIdentifier || focusedElement != current.focusedElement)
        return false;
    return !compareSelection || selection == current.selection;
}

std::optional<DictationDestinationSnapshot> DictationDestination::readSettlingOrigin()
{
    auto current = readCurrent();
    // The new origin has its focus read, so this condition cannot hold for it again.
    if (current && original && !original->focusRead && current->focusRead
        && current->processIdentifier == original->processIdentifier)
        original = current;
    return current;
}

} // namespace vrell
