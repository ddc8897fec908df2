/*
 * Asks for the place to save an export in a modal Qt dialog and returns the chosen path, or
 * nothing when the user cancels; no file is written here.
 */
#include "FileDialogExportChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace vrell {

FileDialogExportChooser::FileDialogExportChooser(QWidget *parent)
    : m_parent(parent)
{
}

QString FileDialogExportChooser::filterFor(const QString &contentType)
{
    // A content type unknown to the MIME database gives an invalid type and so the filter for all
    // files.
    const QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    return type.isValid() ? type.filterString() : QStringLiteral("All files (*)");
}

std::optional<QString> FileDialogExportChooser::chooseSavePath(const QString &filename, const QString &contentType)
{
    QFileDialog dialog(m_parent ? m_parent.data() : QApplication::activeWindow(), QStringLiteral("Save meeting"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filterFor(contentType));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // For "notes.md" this is "md", so a typed "standup" comes back as "standup.md".
    dialog.setDefaultSuffix(QFileInfo(filename).suffix());
    dialog.selectFile(filename);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace vrell
