#pragma once

#include <QObject>

namespace vrell {

// A page's scroller is never a stop of the Tab order, as desktop toolkits
// have it: the controls on the page are, in every window of the
// application. (Lists and text fields, which scroll too, keep their focus.)
class ScrollAreaFocus final : public QObject {
    Q_OBJECT

public:
    explicit ScrollAreaFocus(QObject *parent = nullptr);
    ~ScrollAreaFocus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vrell
