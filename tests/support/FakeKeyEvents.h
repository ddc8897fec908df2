#pragma once

#include "Platform/Accessibility.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/KeyEventSource.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace vrell {
class Pasteboard;
}

namespace vrell::testing {

// Test double of the session key listener: tests decide whether it can be
// installed and deliver events by hand.
class FakeKeyEventSource final : public KeyEventSource {
public:
    bool canListen() const override { return listenAccess; }
    bool install(KeyListenMode mode, Handler handler) override;
    void remove() override;
    bool isInstalled() const override { return static_cast<bool>(m_handler); }
    bool isEnabled() const override { return isInstalled() && enabled; }
    bool reenable() override;
    bool hearsLoneModifiers() const override { return loneModifiers; }
    void bindKeys(const BoundKeys &keys) override { boundKeys.append(keys); }

    void deliver(const KeyEvent &event);

    bool listenAccess = true;
    // Which modes install successfully.
    bool listenOnlyWorks = true;
    bool passThroughWorks = true;
    bool enabled = true;
    bool reenableWorks = true;
    QList<KeyListenMode> installAttempts;
    // Like a Wayland session: only bound keys are heard, no modifier alone.
    bool loneModifiers = true;
    QList<BoundKeys> boundKeys;

private:
    Handler m_handler;
};

// Test double of the synthetic key poster: records what would be typed.
class FakeKeyEventPoster final : public KeyEventPoster {
public:
    struct Keystroke {
        quint16 keyCode;
        quint64 modifiers;
        friend bool operator==(const Keystroke &, const Keystroke &) = default;
    };

    bool canPost() const override { return postAccess; }
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    bool postText(const QString &text) override;
    bool canType(const QString &character) const override { return !missingCharacters.contains(character); }
    bool typesBesideHeldKeys() const override { return postsBesideHeldKeys; }
    // Counted; says so when `dropsKeys`.
    bool dropUndelivered() override
    {
        ++undeliveredDrops;
        return dropsKeys;
    }
    // Held back while `holdsDelivery`, as keys queued on their way to the desktop.
    void whenDelivered(QObject *context, std::function<void()> done) override;
    // What was held back reaches the desktop.
    void deliver();

    bool postAccess = true;
    QList<Keystroke> keystrokes;
    QStringList texts;
    // Characters the keyboard layout has no key for.
    QStringList missingCharacters;
    bool holdsDelivery = false;
    bool postsBesideHeldKeys = true;
    int undeliveredDrops = 0;
    bool dropsKeys = false;

private:
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_undelivered;
};

// Test double of a focused text field and the keys that reach it: typed text
// is appended (but what the layout lacks is lost, as a layout drops it),
// Delete removes the last character and Control+V pastes the clipboard's
// plain text as it is when the keystroke arrives. Shift+Left selects one
// more character back from the end; typing, pasting or Delete replace a
// selection.
class FakeTextField final : public KeyEventPoster {
public:
    explicit FakeTextField(const Pasteboard &pasteboard)
        : m_pasteboard(pasteboard)
    {
    }

    bool canPost() const override { return true; }
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    bool postText(const QString &text) override;
    bool canType(const QString &character) const override { return !missingCharacters.contains(character); }
    // Held back while `holdsDelivery`, as keys queued on their way to the desktop.
    void whenDelivered(QObject *context, std::function<void()> done) override;
    // The keys held back arrive, in order, and those waiting for them are told.
    void deliver();
    // An edit through the field's own text, as a toolkit offers it on the
    // accessibility bus: no key is involved.
    TextEditOutcome rewriteBeforeCaret(const QString &shown, const QString &wanted);

    QString text;
    QStringList missingCharacters;
    bool holdsDelivery = false;
    // Paste keystrokes that arrived.
    int pastes = 0;
    // Keystrokes and runs of text posted.
    int keysPosted = 0;
    // Characters selected at the end of the text.
    qsizetype selected = 0;

private:
    void arrive(std::function<void()> key);
    // Removes the selected characters; false when none are.
    bool takeSelection();

    const Pasteboard &m_pasteboard;
    // Keys and those waiting for them, in order.
    QList<std::function<void()>> m_onTheirWay;
};

} // namespace vrell::testing
