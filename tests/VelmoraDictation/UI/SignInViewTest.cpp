/*
 * Operates the sign-in page over a real account store and a loopback server, and checks what each
 * state shows and which requests go out. A page starts out restoring; running the store's restore
 * to its end makes it ready, or brings up the error card if the account request fails. The fixture
 * holds start requests at a gate, so a sign-in stays in flight until the test cancels it, hides
 * the page or opens the gate.
 */
#include "Authentication/AuthFailure.h"
#include "ColourContrast.h"
#include "FocusVisibility.h"
#include "RunBlocking.h"
#include "SignInViewFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace vrell;
using namespace vrell::testing;
using Reply = LoopbackHttpServer::Reply;

namespace {

class SignInViewTest : public SignInViewFixture { };

} // namespace

TEST_F(SignInViewTest, RestoringShowsTheCheckAndHidesRetry)
{
    // Nothing has run the store's restore yet, so the page is still checking for a saved sign-in.
    view.show();
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::restoring);
    EXPECT_EQ(primaryTitle(), "Checking your account…");
    EXPECT_FALSE(child("primaryButton")->isEnabled());
    EXPECT_FALSE(isShown("retryButton"));
    EXPECT_TRUE(isShown("methodsCaption"));
    expectActivity(true);
    saveGallery("restoring");
}

TEST_F(SignInViewTest, TheEmblemStandsStillWithReducedMotion)
{
    view.setReduceMotion(true);
    view.show();
    ASSERT_TRUE(view.isWorking());
    EXPECT_TRUE(isShown("activityEmblem"));
    // Shown but not moving, a pair that expectActivity() cannot express because it expects both to
    // agree.
    EXPECT_FALSE(child<DictationActivity>("activityEmblem")->isAnimating());
}

TEST_F(SignInViewTest, ReadyPageStartsASignInOnReturn)
{
    runBlocking(store.restore());
    view.show();
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::ready);
    EXPECT_EQ(primaryTitle(), "Continue with Velmora");
    EXPECT_TRUE(child("primaryButton")->isEnabled());
    EXPECT_FALSE(isShown("errorCard"));
    EXPECT_FALSE(isShown("cancelButton"));
    expectActivity(false);
    saveGallery("ready");

    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, vrell::testing::scaledMilliseconds(5000)));
    // Sent to the page and not to a button, so the page itself has to turn Return into a sign-in.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::signingIn);
    // The state changes at once, but the request reaches the server later and has to be waited
    // for.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return startRequests() == 1; }));
}

// A page shown while the saved sign-in is checked holds its first focus
// itself, not on the help link, the one control enabled then: Return, once
// the page is ready, starts a plain sign-in and writes no mail. A button
// the user moved to by Tab is the one Return presses.
TEST_F(SignInViewTest, ReturnOnAFreshPageSignsInAndOnATabbedButtonPressesIt)
{
    const KeyboardAccess access;
    // Catches mailto links for the length of the test, so that no mail program opens and an
    // unwanted mail can be noticed.
    const MailLinksOpened mail;
    view.show();
    ASSERT_EQ(view.displayState(), SignInView::DisplayState::restoring);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, vrell::testing::scaledMilliseconds(5000)));
    runBlocking(store.restore());
    ASSERT_EQ(view.displayState(), SignInView::DisplayState::ready);
    ASSERT_NE(QApplication::focusWidget(), child("primaryButton"));

    // Goes to whatever holds the focus, as a real key press would. Were that the help link, a mail
    // would be recorded here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(mail.urls.isEmpty());
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::signingIn);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return startRequests() == 1; }));
    child("cancelButton")->click();
    ASSERT_EQ(view.displayState(), SignInView::DisplayState::ready);

    // At least one Tab is sent, even if the link has the focus already. The limit of twelve ends
    // the walk on a page that never reaches the link, and the assertion after it then fails.
    QPushButton *help = child("helpLink");
    // Round the page from where its focus is, to the help link.
    for (int tabs = 0; tabs == 0 || (tabs < 12 && QApplication::focusWidget() != help); ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), help);
    QTest::keyClick(help, Qt::Key_Return);
    ASSERT_EQ(mail.urls.size(), 1);
    EXPECT_EQ(mail.urls.first().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::ready);
}

// The primary button and the secondary ones ("Create account", "Reset
// password") show a focus ring in the light and the dark appearance.
TEST_F(SignInViewTest, EveryTabStopShowsItsFocus)
{
    // One restore is enough: each page below is made over the same store and so starts out ready.
    runBlocking(store.restore());
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        // Made anew for each appearance, after the palette is set, so that no styling carries over
        // from the pass before.
        SignInView page{store, [](const QUrl &) { return true; }};
        page.resize(800, 640);
        ASSERT_TRUE(showActive(page));
        ASSERT_EQ(page.displayState(), SignInView::DisplayState::ready);
        EXPECT_THAT(controlsWithoutVisibleFocus(page), ::testing::IsEmpty());
    }
}

TEST_F(SignInViewTest, ThePrimaryLabelStandsOutFromItsFillEnabledOrNot)
{
    // Shown before the restore, so the same button is measured first disabled and then enabled.
    // Both must reach the same contrast, so the disabled look may not fade the label below it.
    view.show();
    auto *primary = child("primaryButton");
    ASSERT_FALSE(primary->isEnabled());
    EXPECT_GE(labelContrast(primary->grab().toImage()), 4.5) << "while restoring";
    runBlocking(store.restore());
    ASSERT_TRUE(primary->isEnabled());
    EXPECT_GE(labelContrast(primary->grab().toImage()), 4.5) << "ready";
}

TEST_F(SignInViewTest, SigningInDisablesEverythingButCancel)
{
    runBlocking(store.restore());
    view.show();
    // Creating an account goes through the same start request as signing in.
    child("createAccountButton")->click();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return startRequests() == 1; }));
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::signingIn);
    EXPECT_EQ(primaryTitle(), "Signing in…");
    for (const char *name : {"primaryButton", "createAccountButton", "resetPasswordButton", "retryButton"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    EXPECT_TRUE(isShown("cancelButton"));
    EXPECT_TRUE(child("cancelButton")->isEnabled());
    EXPECT_FALSE(isShown("methodsCaption"));
    expectActivity(true);
    saveGallery("signing-in");

    // A click on a disabled button does nothing; the request count at the end confirms that no
    // second start went out.
    child("resetPasswordButton")->click();
    child("cancelButton")->click();
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::ready);
    EXPECT_FALSE(isShown("errorCard"));
    EXPECT_TRUE(child("primaryButton")->isEnabled());
    expectActivity(false);

    // Opened only after the cancel, so the held request gets its 503 when nobody wants it any
    // more. That late failure must not turn into an error text.
    releaseStart();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !store.isBusy(); }));
    // A failure text, were one coming, would arrive on the next turns of the loop.
    QTest::qWait(50);
    EXPECT_FALSE(store.errorMessage()) << "a cancelled sign-in ends silently";
    EXPECT_EQ(startRequests(), 1) << "a start while working is ignored";
}

TEST_F(SignInViewTest, FailureShowsTheStoreTextVerbatimAndRetry)
{
    // With a saved credential the restore asks the server for the account, and the 503 set up next
    // makes that fail.
    credentials.save("stored");
    server.route("GET", "/api/me", Reply::json(QJsonObject{}, 503));
    runBlocking(store.restore());
    view.show();
    EXPECT_TRUE(isShown("errorCard"));
    EXPECT_EQ(child<QLabel>("errorText")->text(), AuthTexts::serviceUnavailable());
    EXPECT_EQ(child<QLabel>("errorText")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(child<QLabel>("errorText")->wordWrap());
    EXPECT_TRUE(isShown("retryButton"));
    expectActivity(false);
    saveGallery("failed");

    // Answers the same address with a user from now on, so the retry repeats the check and
    // succeeds.
    server.route("GET", "/api/me", Reply::json(QJsonObject{{"user", userJson()}}));
    child("retryButton")->click();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return store.isAuthenticated(); }));
}

TEST_F(SignInViewTest, HidingDuringASignInCancelsIt)
{
    runBlocking(store.restore());
    view.show();
    child("primaryButton")->click();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return startRequests() == 1; }));
    // The gate is still closed, so no reply can have ended the sign-in: hiding the page did. The
    // checks do not wait, which means the cancel must take effect within the call.
    view.hide();
    EXPECT_FALSE(child<DictationActivity>("activityEmblem")->isAnimating());
    EXPECT_FALSE(store.isBusy());
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::ready);
}
