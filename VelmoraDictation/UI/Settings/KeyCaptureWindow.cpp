/*
 * Captures the next key through an event filter on the application object, which sees key events
 * before the widgets do. begin() installs a Monitor, its eventFilter() asks outcome() what each
 * key event means, and a capture or cancel takes the completion, removes the monitor and only then
 * reports. The one static pointer in installed() is the shared state, so a new begin() replaces a
 * running capture.
 */
#include "KeyCaptureWindow.h"

#include "Platform/NativeKeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace vrell {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

// Qt names the Super key Meta; it stands where Command does.
quint64 storedModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::Shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::Control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::Option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::Command;
    return flags;
}

class Monitor final : public QObject {
public:
    Monitor(KeyCaptureWindow::Completion completion, KeyCaptureWindow::Keys keys)
        : m_completion(std::move(completion))
        , m_keys(keys)
    {
    }

    // The exchange leaves an empty function behind, so the completion can't run twice.
    KeyCaptureWindow::Completion takeCompletion() { return std::exchange(m_completion, {}); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyCaptureWindow::Completion m_completion;
    KeyCaptureWindow::Keys m_keys;
};

QPointer<Monitor> &installed()
{
    static QPointer<Monitor> monitor;
    return monitor;
}

bool Monitor::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Held back from the window's shortcuts, so the key press arrives.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const KeyCaptureWindow::Outcome outcome = KeyCaptureWindow::outcome(*static_cast<QKeyEvent *>(event), m_keys);
    if (outcome.kind == KeyCaptureWindow::Outcome::Kind::passOn)
        return false;
    // A refused press is swallowed, while a refused modifier release goes on to the window, which
    // already saw its press.
    if (outcome.kind == KeyCaptureWindow::Outcome::Kind::refuse)
        return event->type() == QEvent::KeyPress;
    // Taken out and the monitor removed before the call, so the completion may itself begin a new
    // capture.
    KeyCaptureWindow::Completion completion = takeCompletion();
    KeyCaptureWindow::end();
    if (completion)
        completion(outcome.kind == KeyCaptureWindow::Outcome::Kind::capture ? std::optional<Hotkey>(outcome.hotkey)
                                                                            : std::nullopt);
    return true;
}

} // namespace

void KeyCaptureWindow::begin(Completion completion, Keys keys)
{
    end();
    auto *monitor = new Monitor(std::move(completion), keys);
    installed() = monitor;
    QCoreApplication::instance()->installEventFilter(monitor);
}

void KeyCaptureWindow::end()
{
    QPointer<Monitor> &monitor = installed();
    if (!monitor)
        return;
    QCoreApplication::instance()->removeEventFilter(monitor);
    // Deleted later, because end() may be running inside this monitor's own eventFilter().
    monitor->deleteLater();
    monitor = nullptr;
}

bool KeyCaptureWindow::isCapturing()
{
    return !installed().isNull();
}

KeyCaptureWindow::Outcome KeyCaptureWindow::outcome(const QKeyEvent &event, Keys keys)
{
    Outcome outcome = capturedKey(event);
    // D pressed alone has modifiers 0, so the mask test fails and a chords capture refuses it.
    if (outcome.kind == Outcome::Kind::capture && keys == Keys::chords
        && (outcome.hotkey.isModifierKey || !(outcome.hotkey.modifiers & ModifierFlag::Matched)))
        outcome.kind = Outcome::Kind::refuse;
    return outcome;
}

KeyCaptureWindow::Outcome KeyCaptureWindow::capturedKey(const QKeyEvent &event)
{
    if (event.isAutoRepeat())
        return {};
    const std::optional<quint16> keyCode = NativeKeyCodes::macKeyCode(event.nativeScanCode());
    if (!keyCode)
        return {};
    if (event.type() == QEvent::KeyPress) {
        // Tested before the modifiers, so Escape cancels even with Control or Shift held.
        if (*keyCode == KeyCode::Escape)
            return {Outcome::Kind::cancel, {}};
        // A pressed modifier may be the start of a chord, so nothing is decided until another key
        // is pressed or the modifier is released.
        if (isModifierKey(event.key()) || modifierFamilyFlag(*keyCode) || *keyCode == KeyCode::CapsLock)
            return {};
        return {Outcome::Kind::capture, Hotkey{*keyCode, storedModifiers(event.modifiers()), false}};
    }
    if (event.type() == QEvent::KeyRelease) {
        // Built for whichever key was released; modifierFlag() then sorts out the ones that are no
        // modifier. A captured chord never gets here, since its key press has ended the capture.
        const Hotkey modifierOnly{*keyCode, 0, true};
        if (modifierOnly.modifierFlag())
            return {Outcome::Kind::capture, modifierOnly};
    }
    return {};
}

} // namespace vrell
