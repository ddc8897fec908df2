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

// How an edit made through an element's own text went.
enum class TextEditOutcome {
    // The element holds the wanted text before its caret.
    done,
    // The element does not hold the expected text before its caret (yet):
    // nothing was changed.
    notShown,
    // The element offers no editable text, or could not be reached: nothing
    // was changed.
    unavailable,
    // The edit went only part of the way: the element holds more than
    // either text.
    failed,
};

// The accessibility service: where the keyboard focus is, and edits of a
// field's text made through the field itself.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The focused element of the application with this process id.
    virtual std::optional<FocusedElement> focusedElement(qint32 processIdentifier) const = 0;
    // The same, telling an application that could not be reached from one
    // with nothing focused.
    virtual FocusReading readFocus(qint32 processIdentifier) const { return {true, focusedElement(processIdentifier)}; }
    // Where `element` holds `shown` right before its caret, makes it hold
    // `wanted` there instead, the caret after it. No keystroke is involved,
    // so wherever the keyboard focus is by then, only this element changes;
    // the new text goes in before the old goes, so the element never holds
    // less than `shown`'s common beginning with `wanted` and their ends.
    virtual TextEditOutcome rewriteBeforeCaret(const AccessibleElement &element, const QString &shown,
                                               const QString &wanted) const = 0;
};

} // namespace vrell
