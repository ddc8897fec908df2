/*
 * Checks the save chooser's filters and the path it hands back from a modal file dialog.
 * chooseSavePath blocks until that dialog closes, so each answer is queued first and runs inside
 * the dialog's own event loop.
 */
#include "UI/MeetingNotes/FileDialogExportChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(ExportSaveDialog, OffersOnlyTheFormatsType)
{
    EXPECT_TRUE(FileDialogExportChooser::filterFor(QStringLiteral("text/csv")).contains(QStringLiteral("*.csv")));
    EXPECT_TRUE(FileDialogExportChooser::filterFor(QStringLiteral("text/plain")).contains(QStringLiteral("*.txt")));
    // An unknown type falls back to a filter that hides nothing.
    EXPECT_EQ(FileDialogExportChooser::filterFor(QStringLiteral("not a type")), "All files (*)");
}

TEST(ExportSaveDialog, ProposesTheNameAndGivesThePathOrNothing)
{
    FileDialogExportChooser chooser;
    QString proposed;
    const auto answer = [&proposed](bool save) {
        QTimer::singleShot(0, [&proposed, save] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            proposed = dialog->selectedFiles().value(0);
            // QFileDialog declares accept() protected, so it is reached through QDialog; the call
            // is virtual and still runs the file dialog's own version.
            if (save)
                static_cast<QDialog *>(dialog)->accept();
            else
                dialog->reject();
        });
    };
    answer(true);
    const std::optional<QString> chosen = chooser.chooseSavePath(QStringLiteral("Planning.csv"), "text/csv");
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/Planning.csv"))) << proposed.toStdString();
    EXPECT_EQ(chosen, proposed);

    answer(false);
    EXPECT_EQ(chooser.chooseSavePath(QStringLiteral("Planning.csv"), "text/csv"), std::nullopt);
}

} // namespace
} // namespace vrell
