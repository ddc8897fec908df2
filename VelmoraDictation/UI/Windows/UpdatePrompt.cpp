/*
 * Words each update notice as an alert and shows it in a blocking message box. The wording is
 * built as plain data, with no widget involved, and run() answers with an index into the same
 * button list. Button order is therefore a contract: the index is all the caller gets back, so
 * moving a label in alertFor changes what a click means.
 */
#include "UpdatePrompt.h"
#include "UI/Brand/MnemonicText.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace vrell {

namespace UpdatePrompt {

UpdateAlert alertFor(const UpdateController::Notice &notice, const QString &runningVersion, const QString &productHost)
{
    using Kind = UpdateController::Notice::Kind;
    // A notice without a release gets an empty version. Only the first two cases use it: version
    // 2.1 gives the title "Velmora Vrell 2.1 is available".
    const QString releaseVersion = notice.release ? notice.release->version : QString();
    switch (notice.kind) {
    case Kind::Available:
        return {QStringLiteral("Velmora Vrell ") + releaseVersion + QStringLiteral(" is available"),
                QStringLiteral("You’re using version ") + runningVersion
                    + QStringLiteral(
                        ". Download the update, quit Vrell, and drag the new copy into Applications to replace it. "
                        "Your settings and history stay in place."),
                {QStringLiteral("Download Update"), QStringLiteral("Remind Me Later")}};
    case Kind::RequiresNewerSystem:
        return {QStringLiteral("This update requires a newer macOS"),
                QStringLiteral("Velmora Vrell ") + releaseVersion + QStringLiteral(" requires macOS ")
                    + (notice.release ? notice.release->minimumSystemVersion : QString())
                    + QStringLiteral(" or later. You can keep using your current version."),
                {QStringLiteral("OK")}};
    case Kind::UpToDate:
        return {QStringLiteral("Velmora Vrell is up to date"),
                QStringLiteral("You’re using version ") + runningVersion + QStringLiteral("."),
                {QStringLiteral("OK")}};
    // Leaves the switch for the shared return below, which also gives a value outside the enum an
    // alert.
    case Kind::Failed:
        break;
    }
    return {QStringLiteral("Couldn’t check for updates"),
            QStringLiteral("Check your internet connection and try again. You can also find the latest download at ")
                + productHost + QStringLiteral("."),
            {QStringLiteral("OK")}};
}

UpdateAlert openFailedAlert(const QString &productSite)
{
    return {QStringLiteral("Couldn’t open the download"),
            QStringLiteral("Visit ") + productSite + QStringLiteral(" to download the latest version."),
            {QStringLiteral("OK")}};
}

} // namespace UpdatePrompt

namespace {

constexpr int textWidth = 420;

} // namespace

bool MessageBoxUpdateAlerts::hasModalWindow() const
{
    return QApplication::activeModalWidget() != nullptr;
}

int MessageBoxUpdateAlerts::run(const UpdateAlert &alert)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Velmora Vrell"), alert.message);
    // Outside text (a version from the feed) is shown as plain text.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(alert.informativeText);
    // Room to read: the style's own box wraps the explanation into a narrow
    // column against tight edges.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->setContentsMargins(20, 20, 20, 16);
        // An empty item across all columns of a new last row holds the grid at least 420 pixels
        // wide.
        grid->addItem(new QSpacerItem(textWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // Kept in the alert's order, because the box may lay its buttons out by role in the platform's
    // own order.
    QList<QAbstractButton *> buttons;
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        const auto role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton *button = box.addButton(MnemonicText::literal(alert.buttons.at(index)), role);
        if (index == 0)
            box.setDefaultButton(button);
        buttons.append(button);
    }
    box.exec();
    // No match, as when no button was clicked, gives -1 and counts as the last button: with two
    // buttons 2 - 1 = 1, Remind Me Later; with one button, 0. An alert without buttons returns -1.
    const auto chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? static_cast<int>(alert.buttons.size()) - 1 : static_cast<int>(chosen);
}

} // namespace vrell
