#pragma once

#include "MeetingLibrary/ExportFileChooser.h"

#include <QPointer>
#include <QWidget>

namespace vrell {

// The export's save dialog: proposes the file name in the user's documents
// folder and offers only the format's type. Modal while it is open.
class FileDialogExportChooser final : public ExportFileChooser {
public:
    // `parent` is the window the dialog belongs to; the active one when absent.
    explicit FileDialogExportChooser(QWidget *parent = nullptr);

    std::optional<QString> chooseSavePath(const QString &filename, const QString &contentType) override;

    // The dialog's filter for a content type: its name and file pattern.
    static QString filterFor(const QString &contentType);

private:
    QPointer<QWidget> m_parent;
};

} // namespace vrell
