#pragma once

#include <QObject>

class QWidget;

namespace vrell {

// A page's scroller is never a stop of the Tab order, as desktop toolkits
// have it: the controls on the page are, in every window of the
// application. (Lists and text fields, which scroll too, keep their focus.)
// A control that a key gives focus to (Tab from outside the scroller,
// Ctrl+Tab out of a multi-line field, an arrow in a group) is scrolled into
// view in every scroller around it, as Qt does only for a plain Tab between
// the scroller's own controls.
class ScrollAreaFocus final : public QObject {
    Q_OBJECT

public:
    explicit ScrollAreaFocus(QObject *parent = nullptr);
    ~ScrollAreaFocus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void scrollIntoView(QWidget &focused);
};

} // namespace vrell
