#pragma once

#include <QPropertyAnimation>
#include <QWidget>

namespace vrell {

// The indicator's frameless, always-on-top tool window. It takes keyboard
// focus only when allowed (a click then focuses it) and can let mouse events
// pass through. `alpha()` is the opacity it is fading towards. It never
// shows in the taskbar or the pager.
class IndicatorWindow final : public QWidget {
    Q_OBJECT

public:
    explicit IndicatorWindow(bool translucent);

    bool acceptsKeyboard() const { return m_acceptsKeyboard; }
    void setAcceptsKeyboard(bool accepts);
    bool ignoresMouse() const { return m_ignoresMouse; }
    void setIgnoresMouse(bool ignores);

    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);
    void fadeTo(qreal alpha, int milliseconds);

    // Replaces the content, which fills the window.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // Takes keyboard focus, when allowed, and gives it to the content.
    void makeKey();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_acceptsKeyboard = false;
    bool m_ignoresMouse = true;
    qreal m_alpha = 1;
    QWidget *m_content = nullptr;
    QPropertyAnimation m_fade;
};

} // namespace vrell
