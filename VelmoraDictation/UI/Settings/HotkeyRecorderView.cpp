/*
 * Turns a button into a key recorder: a click starts the process-wide capture in KeyCaptureWindow,
 * a second click ends it, and a captured key goes to the host through onChange. m_recording drives
 * the look, and redraw() derives the text, colour, enabled state and note from it. A key, Escape,
 * a second click, hiding or destruction each end the recording and tell the host so.
 */
#include "HotkeyRecorderView.h"

#include "SettingsWidgets.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QLabel>

namespace vrell {

HotkeyRecorderView::HotkeyRecorderView(Callbacks callbacks, QWidget *parent)
    : QPushButton(parent)
    , m_callbacks(std::move(callbacks))
{
    setMinimumWidth(110);
    m_note = SettingsWidgets::text(chordsNote, VelmoraBrand::TextStyle::callout, true, parent);
    m_note->setObjectName(QStringLiteral("keyCaptureNote"));
    connect(this, &QPushButton::clicked, this, &HotkeyRecorderView::press);
    redraw();
}

HotkeyRecorderView::~HotkeyRecorderView()
{
    abandon();
    // The note belongs to the parent widget, so it may be gone already; the QPointer is then null
    // and the delete does nothing.
    delete m_note;
}

void HotkeyRecorderView::setHotkey(const Hotkey &hotkey, const QString &displayName)
{
    m_hotkey = hotkey;
    m_displayName = displayName;
    redraw();
}

void HotkeyRecorderView::refresh()
{
    redraw();
}

void HotkeyRecorderView::setKeys(KeyCaptureWindow::Keys keys)
{
    m_keys = keys;
    redraw();
}

void HotkeyRecorderView::hideEvent(QHideEvent *event)
{
    abandon();
    QPushButton::hideEvent(event);
}

void HotkeyRecorderView::press()
{
    if (!m_recording && !m_callbacks.canBeginCapture())
        return;
    m_recording = !m_recording;
    redraw();
    m_callbacks.onCaptureChanged(m_recording);
    if (!m_recording) {
        // end() drops the completion without running it, so finish() doesn't follow and the host
        // had to be told above.
        KeyCaptureWindow::end();
        return;
    }
    QPointer<HotkeyRecorderView> self(this);
    KeyCaptureWindow::begin(
        [self](std::optional<Hotkey> hotkey) {
            if (self)
                self->finish(hotkey);
        },
        m_keys);
}

void HotkeyRecorderView::finish(std::optional<Hotkey> hotkey)
{
    m_recording = false;
    redraw();
    if (hotkey)
        m_callbacks.onChange(*hotkey);
    m_callbacks.onCaptureChanged(false);
}

void HotkeyRecorderView::abandon()
{
    if (!m_recording)
        return;
    KeyCaptureWindow::end();
    m_recording = false;
    if (m_note)
        m_note->hide();
    m_callbacks.onCaptureChanged(false);
}

void HotkeyRecorderView::redraw()
{
    setText(m_recording ? QStringLiteral("Press a key…") : MnemonicText::literal(m_displayName));
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText,
                     m_recording ? VelmoraBrand::accent() : QPalette().color(QPalette::ButtonText));
    setPalette(palette);
    // Stays enabled while recording, so that a second click can stop it.
    setEnabled(m_recording || m_callbacks.canBeginCapture());
    if (m_note)
        m_note->setVisible(m_recording && m_keys == KeyCaptureWindow::Keys::chords);
}

} // namespace vrell
