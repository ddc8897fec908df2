#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vrell {

// The focus ring around one control: two points of the brand accent just
// outside its edge (inside it where the edge meets the area that clips it).
// It is a child of that area (the window, or the scroll area's viewport
// the control scrolls in), drawn above the control and its siblings,
// following the control as it or any of its parents moves or resizes; it
// takes neither input nor focus.
class FocusRing final : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineWidth = 2;
    static constexpr qreal radius = 6;

    explicit FocusRing(QWidget &target);

    QWidget *target() const { return m_target; }
    // Hides the ring for good and lets it go once the event loop is back:
    // it may be in the middle of a change of the widgets it watches.
    void retire();
    // The ring's colour against `background`: the brand accent, lightened
    // in dark appearance where the accent itself stands out too little.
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
