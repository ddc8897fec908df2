/*
 * Asks each question in a dialog that blocks in exec() with its own event loop, and treats a
 * dialog destroyed in the meantime as a refusal.
 */
#include "SpeechHostPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace vrell {

// The dialogs live on the heap behind a guard: the window they belong to
// may be closed, and delete them, while they are shown.

std::optional<QString> DialogSpeechHostPrompts::chooseConnectionFile(QWidget *parent, bool install)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog->setLabelText(QFileDialog::Accept, install ? QStringLiteral("Prepare") : QStringLiteral("Connect"));
    const int answer = dialog->exec();
    // The guard turns null if the parent took the dialog with it, so nothing of the dialog may be
    // touched before this test.
    if (!dialog)
        return std::nullopt;
    // Copied out before the delete, as the answer is still needed afterwards.
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (answer != QDialog::Accepted || files.isEmpty())
        return std::nullopt;
    return files.constFirst();
}

bool DialogSpeechHostPrompts::confirmExperimentalSpeech(QWidget *parent)
{
    QPointer<QMessageBox> alert = new QMessageBox(parent);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(confirmationMessage);
    alert->setInformativeText(confirmationDetail);
    QPushButton *use = alert->addButton(QStringLiteral("Use experimental speech"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->exec();
    if (!alert)
        return false;
    // The dialog owns `use`, so the comparison comes before the delete; Cancel or closing the box
    // leaves a different button or none, which gives false.
    const bool confirmed = alert->clickedButton() == use;
    delete alert;
    return confirmed;
}

} // namespace vrell
