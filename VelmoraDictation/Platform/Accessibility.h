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

// The accessibility service: where the keyboard focus is.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The focused element of the application with this process id.
    virtual std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const = 0;
};

} // namespace vrell
