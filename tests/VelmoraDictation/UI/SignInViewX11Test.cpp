#include "RunBlocking.h"
#include "SignInViewFixture.h"
#include "TypedKeys.h"
#include "UI/Brand/KeyboardAccess.h"
#include "WaitForEvent.h"

#include <QTest>
#include <X11/keysym.h>

namespace vrell::testing {
namespace {

// Whether the page is shown while the saved sign-in is still checked, as
// at a new user's first start, or once it is ready.
class SignInViewOnX11 : public SignInViewFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool shownWhileRestoring() const { return GetParam(); }
};

// A new user's first key opens no other program: Space on the fresh page
// writes no mail and starts no sign-in (which opens the browser); Return
// then starts the sign-in.
TEST_P(SignInViewOnX11, SpaceOnAFreshPageOpensNothingAndReturnSignsIn)
{
    const KeyboardAccess access;
    const MailLinksOpened mail;
    if (!shownWhileRestoring())
        runBlocking(store.restore());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, scaledMilliseconds(5000)));
    if (shownWhileRestoring())
        runBlocking(store.restore());
    ASSERT_EQ(view.displayState(), SignInView::DisplayState::ready);

    TypedKeys keys;
    ASSERT_TRUE(keys.type(XK_space, Qt::Key_Space));
    EXPECT_TRUE(mail.urls.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::ready);

    ASSERT_TRUE(keys.type(XK_Return, Qt::Key_Return));
    EXPECT_EQ(view.displayState(), SignInView::DisplayState::signingIn);
    EXPECT_TRUE(waitWithin([&] { return startRequests() == 1; }));
    EXPECT_TRUE(mail.urls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(FreshPages, SignInViewOnX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ShownWhileRestoring" : "ShownReady");
                         });

} // namespace
} // namespace vrell::testing
