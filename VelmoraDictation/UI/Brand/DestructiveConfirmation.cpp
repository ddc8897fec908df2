#include "DestructiveConfirmation.h"

#include "MnemonicText.h"

#include <QPushButton>

namespace vrell {

DestructiveConfirmation::DestructiveConfirmation(const QString &question, const QString &message, const QString &action,
                                                 QWidget *parent)
    : QMessageBox(parent)
{
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setWindowTitle(question);
    setText(question);
    setInformativeText(message);
    m_action = addButton(MnemonicText::literal(action), QMessageBox::DestructiveRole);
    m_cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    setDefaultButton(m_cancel);
    setEscapeButton(m_cancel);
}

bool DestructiveConfirmation::confirmed() const
{
    return clickedButton() == m_action;
}

} // namespace vrell
