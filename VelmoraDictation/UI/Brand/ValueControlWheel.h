#pragma once

#include "ChosenFocus.h"

#include <QObject>

class QWidget;

namespace vrell {

// A wheel over a value control (a spin box, a combo box, a slider) that the
// user has not focused scrolls the page under it and changes nothing, as
// desktop toolkits have it, in every window of the application: scrolling a
// long form must not rewrite the settings the pointer passes over. Nor does
// the wheel give such a control focus. A control the user moved to (by Tab,
// Backtab, a shortcut or a click) steps with the wheel; focus Qt gave on its
// own (a window's first focus, the next control taking it from one that hid
// or was disabled) or that the program moved is no such choice.
class ValueControlWheel final : public QObject {
    Q_OBJECT

public:
    explicit ValueControlWheel(QObject *parent = nullptr);
    ~ValueControlWheel() override;

    // Whether `object` shows a value the wheel would change; a scroll bar
    // scrolls its page and is none.
    static bool isValueControl(const QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void keepWheelFromFocusing(QWidget &control);

    ChosenFocus m_focus;
};

} // namespace vrell
