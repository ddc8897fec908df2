#pragma once

#include "Platform/Accessibility.h"

#include <functional>
#include <optional>

namespace vrell {

class Workspace;

// Where the user was when a recording began: the frontmost application's
// process, its focused element and that element's selection.
struct DictationDestinationSnapshot {
    qint32 processIdentifier = 0;
    std::optional<AccessibleElement> focusedElement;
    std::optional<TextRange> selection;
    // False where the application could not be reached to read its focus.
    bool focusRead = true;

    // None when no application is frontmost. When the focus cannot be read
    // (no accessibility bus) the snapshot holds the process only, unread.
    static std::optional<DictationDestinationSnapshot> capture(const Workspace &workspace,
                                                               const Accessibility &accessibility);

    // Whether `current` is still this place; the selection counts only when asked.
    bool matches(const DictationDestinationSnapshot &current, bool compareSelection) const;

    friend bool operator==(const DictationDestinationSnapshot &, const DictationDestinationSnapshot &) = default;
};

// The destination of one recording: the place captured at its start, a way
// to read the current place, and a flag raised once the user acted elsewhere.
// The flag is never lowered; the next recording gets a new destination.
struct DictationDestination {
    using Reader = std::function<std::optional<DictationDestinationSnapshot>()>;

    DictationDestination(std::optional<DictationDestinationSnapshot> original, Reader readCurrent)
        : original(std::move(original))
        , readCurrent(std::move(readCurrent))
    {
    }

    // The current place. An origin whose application could not be reached
    // (its accessibility bus still starting as the recording began) takes the
    // focus first read there as its own: recorded as nothing focused, a
    // focus read later would have lost the words their place.
    std::optional<DictationDestinationSnapshot> readSettlingOrigin();

    std::optional<DictationDestinationSnapshot> original;
    Reader readCurrent;
    bool isInvalidated = false;
};

} // namespace vrell
