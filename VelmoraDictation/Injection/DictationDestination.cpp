#include "DictationDestination.h"

#include "Platform/Workspace.h"

namespace vrell {

std::optional<DictationDestinationSnapshot> DictationDestinationSnapshot::capture(const Workspace &workspace,
                                                                                  const Accessibility &accessibility)
{
    const auto application = workspace.frontmostApplication();
    if (!application)
        return std::nullopt;
    DictationDestinationSnapshot snapshot{application->processIdentifier, std::nullopt, std::nullopt};
    if (const auto focused = accessibility.focusedElement(application->processIdentifier)) {
        snapshot.focusedElement = focused->element;
        snapshot.selection = focused->selection;
    }
    return snapshot;
}

bool DictationDestinationSnapshot::matches(const DictationDestinationSnapshot &current, bool compareSelection) const
{
    if (processIdentifier != current.processIdentifier || focusedElement != current.focusedElement)
        return false;
    return !compareSelection || selection == current.selection;
}

} // namespace vrell
