#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vrell {

// The focus ring around one control: two points of a deep violet (a pale
// one in dark appearance) a gap of two points outside its edge, so that it
// reads against the control's own fill, the brand accent of prominent
// buttons included (inside the edge where it meets the area that clips it).
// It is a child of that area (the window, or the scroll area's viewport
// the control scrolls in), drawn above the control and its siblings,
// following the control as it or any of its parents moves or resizes; it
// takes neither input nor focus.
class FocusRing final : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineWidth = 2;
    static constexpr int gap = 2;
    // How far the ring reaches beyond each edge of its control.
    static constexpr int reach = gap + lineWidth;
    static constexpr qreal radius = 8;

    explicit FocusRing(QWidget &target);

    QWidget *target() const { return m_target; }
    // Hides the ring for good and lets it go once the event loop is back:
    // it may be in the middle of a change of the widgets it watches.
    void retire();
    // The ring's colour against `background`: a deep violet in light
    // appearance, a pale violet in dark; neither is the accent or tint that
    // fills the brand's prominent buttons and chosen segments.
    static QColor colour(const QPalette &background);
    // The area that clips `target` and holds its ring.
    static QWidget *clipArea(const QWidget &target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace vrell
