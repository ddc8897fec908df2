/*
 * Tests of the general settings page, run against the fixture's desktop, settings and history
 * objects. Those objects are put in their starting state before the page is built, and controls
 * are then looked up by object name. A change made through a control is checked on the page and in
 * the shared objects, because the two can disagree when the desktop refuses it.
 */
#include "SettingsFixture.h"
#include "Support/HistoryEntry.h"
#include "UI/Settings/GeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>

namespace vrell::testing {
namespace {

class GeneralPaneTest : public SettingsFixture { };

TEST_F(GeneralPaneTest, ALoginItemThatCannotChangeFallsBackToTheRealState)
{
    desktop.loginItemEnabled = true;
    desktop.loginItemFails = true;
    GeneralSettings page(dictation, desktop);
    page.show();
    auto *login = page.findChild<QCheckBox *>(QStringLiteral("launchAtLogin"));
    EXPECT_TRUE(login->isChecked());
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("loginError"))->isVisibleTo(&page));

    // The desktop refuses this change, so the box must jump back to checked, which is what the
    // desktop still has. The stored setting reads false throughout, so the box cannot simply be
    // following that.
    login->setChecked(false);
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(page.launchAtLogin());
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(page.loginError(), GeneralSettings::loginErrorText);
    EXPECT_TRUE(shows(
        page, QStringLiteral("macOS couldn't change the login item. Check System Settings → General → Login Items.")));

    desktop.loginItemFails = false;
    // This only counts as a change because the failure put the box back to checked. On a box that
    // was already unchecked, setChecked(false) would emit nothing and the retry would never reach
    // the desktop.
    login->setChecked(false);
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(desktop.loginItemEnabled);
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(page.loginError(), std::nullopt);
    login->setChecked(true);
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("loginError"))->isVisibleTo(&page));
}

TEST_F(GeneralPaneTest, OutsideTheInstalledApplicationTheLoginSwitchIsDisabled)
{
    desktop.loginItemUsable = false;
    GeneralSettings page(dictation, desktop);
    page.show();
    EXPECT_FALSE(page.findChild<QCheckBox *>(QStringLiteral("launchAtLogin"))->isEnabled());
    EXPECT_TRUE(shows(page, QStringLiteral("Login items are available when running the installed application.")));
}

TEST_F(GeneralPaneTest, ANewLimitTrimsTheHistoryAtOnce)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Entries are dated one second apart, so "79" is the newest. The limit of 100 passed here lets
    // all 80 stay until the page lowers it.
    for (int index = 0; index < 80; ++index)
        history.append(HistoryEntry::make(QString::number(index), std::nullopt, 1, start.addSecs(index)), 100);
    GeneralSettings page(dictation, desktop);
    page.show();
    auto *limit = page.findChild<QComboBox *>(QStringLiteral("historyLimit"));
    QStringList choices;
    for (int index = 0; index < limit->count(); ++index)
        choices.append(limit->itemText(index));
    EXPECT_EQ(
        choices,
        (QStringList{QStringLiteral("25 dictations"), QStringLiteral("50 dictations"), QStringLiteral("100 dictations"),
                     QStringLiteral("250 dictations"), QStringLiteral("500 dictations")}));
    EXPECT_EQ(limit->currentText(), QStringLiteral("100 dictations"));
    EXPECT_EQ(history.entries().size(), 80);

    // Qt emits activated only for a choice by the user, not for an index set from code, so the
    // test emits it itself. Index 0 is "25 dictations": 80 entries shrink to 25 and the newest
    // stays in front.
    emit limit->activated(0);
    EXPECT_EQ(settings.historyLimit(), 25);
    EXPECT_EQ(history.entries().size(), 25);
    EXPECT_EQ(history.entries().first().text, QStringLiteral("79"));

    // Switching history off keeps what is stored and disables the picker.
    page.findChild<QCheckBox *>(QStringLiteral("historyEnabled"))->setChecked(false);
    EXPECT_FALSE(settings.historyEnabled());
    EXPECT_FALSE(limit->isEnabled());
    EXPECT_EQ(history.entries().size(), 25);
}

} // namespace
} // namespace vrell::testing
