#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;

namespace vrell {

// An exclusive group of buttons (a segmented choice) is one stop of the Tab
// order, on its checked button, and the arrow keys choose among it, as
// desktop toolkits have it, in every window of the application.
class ExclusiveGroupFocus final : public QObject {
    Q_OBJECT

public:
    explicit ExclusiveGroupFocus(QObject *parent = nullptr);
    ~ExclusiveGroupFocus() override;

    // The buttons of the exclusive group `button` belongs to, in their
    // order; empty when it belongs to none.
    static QList<QAbstractButton *> members(const QAbstractButton &button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool focusChecked(QAbstractButton &button, Qt::FocusReason reason);
    static bool choose(QAbstractButton &button, int step);
};

} // namespace vrell
