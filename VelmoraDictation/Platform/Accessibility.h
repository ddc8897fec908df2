#pragma once

#include <QString>
#include <optional>

namespace vrell {

// Names one accessible UI element; equal exactly when both name the same one.
struct AccessibleElement {
    QString busName;
    QString objectPath;

    friend bool operator==(const AccessibleElement &, const AccessibleElement &) = default;
};

// A selected text range in an element's text units; length 0 is a caret.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The focused element of an application and, when it holds text, its
// selected range (the caret when nothing is selected).
struct FocusedElement {
    AccessibleElement element;
    std::optional<TextRange> selection;

    friend bool operator==(const FocusedElement &, const FocusedElement &) = default;
};

// What the accessibility service could tell of an application's focus.
struct FocusReading {
    // False where the application could not be reached (the accessibility
    // bus not up yet, or the application not on it): its focus is then
    // unknown rather than absent.
    bool reached = true;
    std::optional<FocusedElement> focused;
};

// The accessibility service: where the keyboard focus is.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The focused element of the application with this process id.
    virtual std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const = 0;
    // The same, telling an application that could not be reached from one
    // with nothing focused.
    virtual FocusReading readFocus(qint32 processIdentifier) const { return {true, focusedElement(processIdentifier)}; }
};

} // namespace vrell
