#pragma once

#include "Hotkey/Hotkey.h"
#include "KeyCaptureWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>

namespace vrell {

// The button that records a new key: it shows the current key, and while
// recording "Press a key…"; the host decides what a captured key does.
class HotkeyRecorderView final : public QPushButton {
    Q_OBJECT

public:
    static inline const QString chordsNote = QStringLiteral(
        "On Wayland, hold a modifier and press a key, such as ⌃⌥D. The desktop can't bind a "
        "modifier alone: it would also fire inside every shortcut that uses it.");

    struct Callbacks {
        // True when a capture starts, false when it ends in any way.
        std::function<void(bool)> onCaptureChanged;
        std::function<bool()> canBeginCapture;
        // Only for a captured key.
        std::function<void(const Hotkey &)> onChange;
    };

    explicit HotkeyRecorderView(Callbacks callbacks, QWidget *parent = nullptr);
    ~HotkeyRecorderView() override;

    // The key shown while not recording, by its display name.
    void setHotkey(const Hotkey &hotkey, const QString &displayName);
    const Hotkey &hotkey() const { return m_hotkey; }
    bool isRecording() const { return m_recording; }
    // Asks canBeginCapture() again for the enabled state.
    void refresh();
    // The keys a capture takes; chords only where the session cannot bind
    // the others exactly.
    void setKeys(KeyCaptureWindow::Keys keys);
    // Says why, while a chords-only capture runs; the host places it.
    QLabel *note() const { return m_note; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void press();
    void finish(std::optional<Hotkey> hotkey);
    // The recorder left the screen mid-capture.
    void abandon();
    void redraw();

    Callbacks m_callbacks;
    Hotkey m_hotkey;
    QString m_displayName;
    bool m_recording = false;
    KeyCaptureWindow::Keys m_keys = KeyCaptureWindow::Keys::any;
    QPointer<QLabel> m_note;
};

} // namespace vrell
