#pragma once

#include <QMessageBox>

class QPushButton;

namespace vrell {

// The question asked before an action that cannot be undone: the brand's
// trash glyph in its destructive red beside the question and the message,
// the action's button filled in that red and "Cancel". Cancel is the
// default and the escape button, so a stray Return or Escape cancels and
// only a deliberate choice of the action performs it. Every destructive
// confirmation of the application is one of these.
class DestructiveConfirmation final : public QMessageBox {
    Q_OBJECT

public:
    static constexpr int glyphSize = 32;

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
