#pragma once

#include <QMessageBox>

class QPushButton;

namespace vrell {

// The question asked before an action that cannot be undone: a warning
// titled by the question, the action's button and "Cancel". Cancel is the
// default and the escape button, so a stray Return or Escape cancels and
// only a deliberate choice of the action performs it. Every destructive
// confirmation of the application is one of these.
class DestructiveConfirmation final : public QMessageBox {
    Q_OBJECT

public:
    DestructiveConfirmation(const QString &question, const QString &message, const QString &action,
                            QWidget *parent = nullptr);

    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Whether the box was closed through the action.
    bool confirmed() const;

private:
    QPushButton *m_action;
    QPushButton *m_cancel;
};

} // namespace vrell
