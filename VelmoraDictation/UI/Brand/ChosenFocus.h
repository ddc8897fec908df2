#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vrell {

// Follows how the focus came to the controls of one scope (a window or page,
// or every window of the application where none is given), so that a key or
// the wheel acts on the control the user chose and never on one Qt happened
// to focus. The user chooses by Tab, Backtab, a shortcut or a click; focus Qt
// gives on its own (a window's first focus, the next control taking it from
// one that hid or was disabled) or that the program moves is no choice, and
// focus coming back to a window or from a popup keeps the choice made.
class ChosenFocus final : public QObject {
public:
    explicit ChosenFocus(QWidget *scope = nullptr, QObject *parent = nullptr);
    ~ChosenFocus() override;

    // Whether the user moved the focus to `widget`, or into it (a spin box's
    // or combo box's own field), and it has the focus now.
    bool chosen(const QWidget &widget) const;
    // Whether `widget` has the focus only because Qt handed it on from a
    // control that hid or was disabled, after whatever the user pressed.
    bool handedOn(const QWidget &widget) const { return m_handedOn == &widget; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrived(QWidget &widget, Qt::FocusReason reason);

    QPointer<QWidget> m_scope;
    const bool m_scoped;
    QPointer<QWidget> m_chosen;
    QPointer<QWidget> m_handedOn;
    bool m_leftUnusable = false;
};

} // namespace vrell
