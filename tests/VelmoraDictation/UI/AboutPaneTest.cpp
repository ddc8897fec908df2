/*
 * Exercises the About page of the settings window with a real update controller whose feed is held
 * back by a gate. The fixture records opened links and requested checks instead of acting on them,
 * so clicks have no effect outside the test. State flows both ways: the page's controls write to
 * the controller, and changes in the controller show up on the page.
 */
#include "AsyncEvent.h"
#include "FocusVisibility.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "SettingsFixture.h"
#include "Support/UpdateController.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Settings/AboutSettings.h"
#include "WaitForEvent.h"
#include <qcoro/qcorofuture.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace vrell::testing {
namespace {

// The controller, clock and records belong to the fixture, and the pages are locals of the tests,
// so a page is gone before the things it points to.
class AboutPaneTest : public SettingsFixture {
protected:
    // The two flags are separate because the page must cope with either half being absent. The
    // check callback only counts and starts nothing on the controller.
    AboutSettings::Arguments arguments(bool withUpdates, bool withCheck)
    {
        AboutSettings::Arguments made;
        made.version = QStringLiteral("2.4.1");
        made.siteOrigin = QStringLiteral("https://vrell.example.com");
        made.open = [this](const QUrl &url) { opened.append(url); };
        if (withUpdates)
            made.updates = &updates;
        if (withCheck)
            made.onCheckForUpdates = [this] { ++checks; };
        return made;
    }

    ManualClock clock;
    // The feed coroutine waits here until a test calls set(), which keeps a check in progress for
    // as long as the test needs to look at it.
    AsyncEvent feedGate;
    // Newer than the controller's 1.0.0 and with a minimum of 1.0 below its system 14.0.0, so a
    // finished check has something to offer.
    Updater::Release release{1, QStringLiteral("9.0.0"), QStringLiteral("1.0"),
                             QUrl(QStringLiteral("https://example.com/download"))};
    // Declared after the clock because members are built in order and the constructor receives it.
    // The feed reads the release and the gate through this when a check runs.
    UpdateController updates{domain, QStringLiteral("1.0.0"), Updater::SystemVersion{14, 0, 0}, clock,
                             [this]() -> QCoro::Task<Updater::Release> {
                                 co_await feedGate.future();
                                 Updater::Release copy = release;
                                 co_return copy;
                             }};
    QList<QUrl> opened;
    int checks = 0;
};

TEST_F(AboutPaneTest, TheUpdatesCardNeedsBothTheControllerAndTheCheck)
{
    struct Case {
        bool updates;
        bool check;
        bool card;
    };
    // All four combinations are listed, and only having both gives a card.
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case &test : cases) {
        AboutSettings page(arguments(test.updates, test.check));
        EXPECT_EQ(page.showsUpdates(), test.card) << test.updates << test.check;
    }
}

TEST_F(AboutPaneTest, TheVersionFallsBackAndTheLinksOpenTheSite)
{
    EXPECT_EQ(AboutSettings::shownVersion({}), QStringLiteral("0.0.0"));
    EXPECT_EQ(AboutSettings::shownVersion(QStringLiteral("2.4.1")), QStringLiteral("2.4.1"));
    AboutSettings::Arguments bare = arguments(false, false);
    // An empty version must not leave a bare "Version" label, so 0.0.0 is shown.
    bare.version.clear();
    AboutSettings page(bare);
    page.show();
    EXPECT_TRUE(shows(page, QStringLiteral("Version 0.0.0")));
    // No notices path was given, so the button is absent rather than disabled.
    EXPECT_EQ(button(page, QStringLiteral("Third-party notices")), nullptr);
    // The label is the host alone, while the URL opened further down keeps its scheme.
    button(page, QStringLiteral("vrell.example.com"))->click();
    // Shown as written, not with "&" taken for a shortcut mark.
    QAbstractButton *privacy = button(page, QStringLiteral("Privacy & your data"));
    ASSERT_NE(privacy, nullptr);
    privacy->click();
    // The order counts too: the site's link was clicked first, then the privacy link.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://vrell.example.com")),
                           QUrl(QStringLiteral("https://vrell.example.com/privacy-policy"))}));
}

TEST_F(AboutPaneTest, TheNoticesButtonOpensTheShippedFile)
{
    AboutSettings::Arguments withNotices = arguments(false, false);
    withNotices.noticesPath = directory.filePath(QStringLiteral("ThirdPartyNotices.txt"));
    AboutSettings page(withNotices);
    page.show();
    button(page, QStringLiteral("Third-party notices"))->click();
    // The path reaches the opener as a file URL, not as plain text.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(*withNotices.noticesPath)}));
}

TEST_F(AboutPaneTest, TheCardFollowsTheControllerAndWritesThroughIt)
{
    AboutSettings page(arguments(true, true));
    page.show();
    auto *automatic = page.findChild<QCheckBox *>(QStringLiteral("automaticallyChecks"));
    EXPECT_TRUE(automatic->isChecked());
    automatic->setChecked(false);
    // The click has to reach both the running controller and the stored setting, or the choice
    // would be lost with one of them.
    EXPECT_FALSE(updates.automaticallyChecks());
    EXPECT_FALSE(domain.value(UpdateController::automaticallyChecksKey).toBool());
    // Now the other way round: a change made on the controller must update the box without a
    // click.
    updates.setAutomaticallyChecks(true);
    EXPECT_TRUE(automatic->isChecked());

    auto *check = page.findChild<QPushButton *>(QStringLiteral("checkForUpdates"));
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates…"));
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("availableRelease"))->isVisibleTo(&page));
    // Raises the count only, so the controller stays idle and the check below is started directly.
    check->click();
    EXPECT_EQ(checks, 1);

    // Held in a variable because the check cannot finish yet: the feed is still waiting at the
    // gate.
    QCoro::Task<void> running = updates.check(true);
    // Waits up to 10000 ms for the check to be under way, since the busy text and the disabled
    // button exist only during it.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return updates.isChecking(); }, 10000));
    EXPECT_EQ(check->text(), QStringLiteral("Checking for Updates…"));
    EXPECT_FALSE(check->isEnabled());
    // Has to come before runBlocking, which would otherwise wait for a feed that never answers.
    feedGate.set();
    runBlocking(std::move(running));
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(shows(page, QStringLiteral("Version 9.0.0 is available.")));
}

// The site's links, the notices and the updates card's controls show a
// focus ring in the light and the dark appearance.
TEST_F(AboutPaneTest, EveryTabStopShowsItsFocus)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // Scoped to the pass, so the next appearance starts from the application's own palette.
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        AboutSettings page(arguments(true, true));
        page.resize(700, 900);
        // Keyboard focus needs an active window, so without one the search for focus rings would
        // prove nothing.
        ASSERT_TRUE(showActive(page));
        // Matching against an empty list makes a failure print the controls that lack a ring, not
        // just their number.
        EXPECT_THAT(controlsWithoutVisibleFocus(page), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace vrell::testing
