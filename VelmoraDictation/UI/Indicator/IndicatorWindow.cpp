/*
 * Provides the floating window whose keyboard and mouse behaviour is switched while it exists. The
 * constructor creates the native window at once, since the window role, the event filter and the
 * flag setters all need its handle. A left click is seen by eventFilter(), which calls makeKey()
 * to activate the window and focus the content. setAlpha() and fadeTo() both stop a running fade
 * first, so two opacity changes do not compete.
 */
#include "IndicatorWindow.h"

#include "Platform/WindowRoles.h"

#include <QEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QWindow>

namespace vrell {

IndicatorWindow::IndicatorWindow(bool translucent)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput)
    , m_fade(this, "windowOpacity")
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Set before create(), because the native window's transparency is settled when it is made.
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAccessibleName(QStringLiteral("Velmora Vrell meeting controls"));
    setWindowTitle(QStringLiteral("Velmora Vrell"));
    resize(440, 100);
    create();
    // Over another application's window while that application is active.
    WindowRoles::standAlone(winId());
    windowHandle()->installEventFilter(this);
}

void IndicatorWindow::setAcceptsKeyboard(bool accepts)
{
    m_acceptsKeyboard = accepts;
    // Changed on the QWindow, because QWidget::setWindowFlags() would hide the window.
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

void IndicatorWindow::setIgnoresMouse(bool ignores)
{
    m_ignoresMouse = ignores;
    windowHandle()->setFlag(Qt::WindowTransparentForInput, ignores);
}

void IndicatorWindow::setAlpha(qreal alpha)
{
    m_fade.stop();
    m_alpha = alpha;
    setWindowOpacity(alpha);
}

void IndicatorWindow::fadeTo(qreal alpha, int milliseconds)
{
    m_fade.stop();
    m_alpha = alpha;
    if (milliseconds <= 0) {
        setWindowOpacity(alpha);
        return;
    }
    m_fade.setDuration(milliseconds);
    // Starts from the opacity now on screen: a fade in stopped at 0.6 fades out from 0.6, without
    // a jump.
    m_fade.setStartValue(windowOpacity());
    m_fade.setEndValue(alpha);
    m_fade.start();
}

void IndicatorWindow::setContent(QWidget *content)
{
    // The window owns its content, so `content` must be neither null nor the widget already held,
    // which is deleted here.
    delete m_content;
    m_content = content;
    content->setParent(this);
    content->move(0, 0);
    // A child added to a window that is already visible stays hidden until it is shown.
    content->show();
}

void IndicatorWindow::makeKey()
{
    if (!m_acceptsKeyboard)
        return;
    activateWindow();
    if (m_content)
        m_content->setFocus(Qt::OtherFocusReason);
}

void IndicatorWindow::showEvent(QShowEvent *event)
{
    // Sent before the native window is mapped, which is when the window
    // manager reads the mark.
    if (!event->spontaneous())
        WindowRoles::keepOffTaskbar(winId());
    QWidget::showEvent(event);
}

bool IndicatorWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click makes the window key first, so its keys reach the card.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && m_acceptsKeyboard && !isActiveWindow())
        makeKey();
    // The base filter lets the event through, so the click that focused the window still reaches
    // the button under it.
    return QWidget::eventFilter(watched, event);
}

} // namespace vrell
