#include "DefaultButton.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace vrell {
namespace {

// Follows how focus came to the controls of one scope, so that Return
// means the button the user chose and never one Qt happened to focus.
class ChosenFocus final : public QObject {
public:
    explicit ChosenFocus(QWidget &scope)
        : QObject(&scope)
        , m_scope(scope)
    {
        qApp->installEventFilter(this);
        // Sent once the focus events of a change are delivered, also for a
        // change to no widget, which has no FocusIn to consume the mark.
        connect(qApp, &QApplication::focusChanged, this, [this] { m_leftUnusable = false; });
    }

    ~ChosenFocus() override { qApp->removeEventFilter(this); }

    // Whether the user moved the focus to `widget`, which has it now.
    bool chosen(const QWidget &widget) const { return m_chosen == &widget; }
    // Whether `widget` has the focus only because Qt handed it on from a
    // control that hid or was disabled, after whatever the user pressed.
    bool handedOn(const QWidget &widget) const { return m_handedOn == &widget; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::Hide && widget == &m_scope && !event->spontaneous()) {
            // Shown again, the scope is as fresh as at first.
            m_chosen = nullptr;
        } else if (event->type() == QEvent::FocusOut) {
            // Qt hands the focus of a control that hides or is disabled to
            // the next one, as if by Tab.
            m_leftUnusable = !widget->isVisible() || !widget->isEnabled();
        } else if (event->type() == QEvent::FocusIn && m_scope.isAncestorOf(widget)) {
            arrived(*widget, static_cast<QFocusEvent *>(event)->reason());
        }
        return false;
    }

private:
    void arrived(QWidget &widget, Qt::FocusReason reason)
    {
        switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            m_chosen = m_leftUnusable ? nullptr : &widget;
            m_handedOn = m_leftUnusable ? &widget : nullptr;
            break;
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            m_chosen = &widget;
            m_handedOn = nullptr;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            // Focus coming back to the window keeps the user's choice, and a
            // window's first focus was never chosen.
            break;
        default:
            m_chosen = nullptr;
            m_handedOn = nullptr;
            break;
        }
    }

    QWidget &m_scope;
    QPointer<QWidget> m_chosen;
    QPointer<QWidget> m_handedOn;
    bool m_leftUnusable = false;
};

} // namespace

void makeDefaultButton(QWidget &scope, QPushButton &button)
{
    // Only a dialog's own buttons hear Return by being default; anywhere
    // else the keys are the scope's shortcuts.
    button.setDefault(true);
    auto *focus = new ChosenFocus(scope);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), &scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &button, [&button, focus] {
            const bool defaultActs = button.isEnabled() && button.isVisible();
            // The button the user moved to is the one Return means; while
            // the default cannot act, so is the one that has the focus,
            // however it came there (the only control of a sheet takes no
            // Tab), but where Qt just handed it on.
            if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget()); focused && focused != &button
                && (focus->chosen(*focused) || (!defaultActs && !focus->handedOn(*focused)))) {
                if (focused->isEnabled())
                    focused->click();
                return;
            }
            if (defaultActs)
                button.click();
        });
    }
}

} // namespace vrell
