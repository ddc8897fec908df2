/*
 * Checks the wording and buttons of update alerts, then the layout of a real message box. The text
 * tests compare whole UpdateAlert values built by UpdatePrompt. The layout test runs
 * MessageBoxUpdateAlerts, which blocks in its own event loop, so the box is measured and closed
 * from a timer started beforehand.
 */
#include "UI/Windows/UpdatePrompt.h"
#include "ClippedLabels.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(UpdatePrompt, AlertTextsByNotice)
{
    // The second version is the lowest system the release runs on; it appears only in the text
    // that asks for a newer macOS.
    const Updater::Release release{1, QStringLiteral("2.1.0"), QStringLiteral("6.2"),
                                   QUrl(QStringLiteral("https://example.com/d"))};
    using Notice = UpdateController::Notice;
    struct Case {
        Notice notice;
        UpdateAlert alert;
    };
    // Only an available update offers a choice, with the download as its first button. The other
    // notices have a single OK.
    const QList<Case> cases{
        {Notice::available(release),
         {QStringLiteral("Velmora Vrell 2.1.0 is available"),
          QStringLiteral("You’re using version 1.0.0. Download the update, quit Vrell, and drag the new copy into "
                         "Applications to replace it. "
                         "Your settings and history stay in place."),
          {QStringLiteral("Download Update"), QStringLiteral("Remind Me Later")}}},
        {Notice::requiresNewerSystem(release),
         {QStringLiteral("This update requires a newer macOS"),
          QStringLiteral("Velmora Vrell 2.1.0 requires macOS 6.2 or later. You can keep using your current version."),
          {QStringLiteral("OK")}}},
        {Notice::upToDate(),
         {QStringLiteral("Velmora Vrell is up to date"),
          QStringLiteral("You’re using version 1.0.0."),
          {QStringLiteral("OK")}}},
        {Notice::failed(),
         {QStringLiteral("Couldn’t check for updates"),
          QStringLiteral("Check your internet connection and try again. You can also find the latest download at "
                         "velmora.example."),
          {QStringLiteral("OK")}}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(UpdatePrompt::alertFor(test.notice, QStringLiteral("1.0.0"), QStringLiteral("velmora.example")),
                  test.alert)
            << test.alert.message.toStdString();
}

TEST(UpdatePrompt, OpenFailureNamesTheSite)
{
    // The address keeps its scheme here, while the failed check above is given just the host name.
    const UpdateAlert alert = UpdatePrompt::openFailedAlert(QStringLiteral("https://velmora.example"));
    EXPECT_EQ(alert.message, QStringLiteral("Couldn’t open the download"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Visit https://velmora.example to download the latest version."));
}

// The failure's explanation is read in a column of comfortable width, not
// wrapped line by line against the box's edges.
TEST(UpdatePrompt, TheAlertGivesItsTextRoom)
{
    MessageBoxUpdateAlerts alerts;
    QStringList clipped;
    int textWidth = 0;
    int margin = 0;
    // The timer can fire only once run() below is processing events, when the box is already the
    // active modal widget. Started after run(), it would come too late.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QLabel *text = nullptr;
        // A message box has several labels, so the explanation is found by how its text begins.
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Check your internet connection")))
                text = label;
        }
        ASSERT_NE(text, nullptr);
        textWidth = text->width();
        // QRect::right() is the last column inside the label, hence the extra 1. In a box 400
        // wide, a label at 20 that is 360 wide ends at 379, leaving a margin of 20.
        margin = box->width() - text->geometry().right() - 1;
        clipped = testing::clippedLabels(*box);
        // Ends the box's event loop; without it run() would wait for a click.
        box->done(0);
    });
    alerts.run(UpdatePrompt::alertFor(UpdateController::Notice::failed(), QStringLiteral("1.0.0"),
                                      QStringLiteral("velmora.example")));
    // Both measures start at 0, so the test also fails if the timer's function never got to
    // measure the box.
    EXPECT_GE(textWidth, 360);
    EXPECT_GE(margin, 16);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace vrell
