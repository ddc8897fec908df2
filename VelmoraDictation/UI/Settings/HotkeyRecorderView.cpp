#include "HotkeyRecorderView.h"

#include "KeyCaptureWindow.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QPointer>

namespace vrell {

HotkeyRecorderView::HotkeyRecorderView(Callbacks callbacks, QWidget *parent)
    : QPushButton(parent)
    , m_callbacks(std::move(callbacks))
{
    setMinimumWidth(110);
    connect(this, &QPushButton::clicked, this, &HotkeyRecorderView::press);
    redraw();
}

HotkeyRecorderView::~HotkeyRecorderView()
{
    abandon();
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
        KeyCaptureWindow::end();
        return;
    }
    QPointer<HotkeyRecorderView> self(this);
    KeyCaptureWindow::begin([self](std::optional<Hotkey> hotkey) {
        if (self)
            self->finish(hotkey);
    });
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
    m_callbacks.onCaptureChanged(false);
}

void HotkeyRecorderView::redraw()
{
    setText(m_recording ? QStringLiteral("Press a key…") : MnemonicText::literal(m_displayName));
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText,
                     m_recording ? VelmoraBrand::accent() : QPalette().color(QPalette::ButtonText));
    setPalette(palette);
    setEnabled(m_recording || m_callbacks.canBeginCapture());
}

} // namespace vrell
