/*
 * Drives the installer block through real button clicks while the test decides when the manifest
 * read finishes. A check started from the view calls the injected read function, which parks on an
 * event; the test then either fills in a signed manifest and releases it, or first makes the offer
 * pointless and releases it late. Clock, target, system version and eligibility are all supplied
 * by the fixture. The window must be active before a check starts, because losing the active state
 * is itself one of the things that ends a check.
 */
#include "UI/Windows/QuorinDeskInstallerView.h"
#include "AsyncEvent.h"
#include "Integrations/QuorinDeskInstaller.h"
#include "QuorinReleaseSigner.h"
#include "WaitForEvent.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

using testing::QuorinReleaseSigner;

// The block over an installer that can offer something here (a trusted
// release for the target asked for), whose manifest reads the test answers
// by hand, in an active window.
class QuorinDeskInstallerViewTest : public ::testing::Test {
public:
    // One parked read. The fields are shared pointers or events reached through a shared pointer,
    // so the test and the suspended coroutine see the same state whichever of them lets go first.
    struct PendingRead {
        AsyncEvent answered;
        std::shared_ptr<QByteArray> bytes = std::make_shared<QByteArray>();
        std::shared_ptr<bool> resumed = std::make_shared<bool>(false);
    };

    void make()
    {
        QuorinDeskInstaller::Options options;
        options.trustData = QuorinReleaseSigner::trustDocument(signer.release());
        options.publicHost = true;
        options.target = QStringLiteral("darwin-arm64");
        options.systemVersion = QStringLiteral("14.6.1");
        options.now = [this] { return now; };
        // The token is ignored on purpose of the late-answer cases: a cancelled check still has a
        // read that completes afterwards. After the suspension the coroutine touches just its
        // local pending pointer, not the captured fixture.
        options.read = [this](QUrl, CancellationToken) -> QCoro::Task<QByteArray> {
            auto pending = std::make_shared<PendingRead>();
            reads.append(pending);
            co_await pending->answered.future();
            *pending->resumed = true;
            co_return *pending->bytes;
        };
        options.openURL = [](const QUrl &) { return true; };
        // The block of an earlier round goes before its installer.
        window.reset();
        installer = std::make_unique<QuorinDeskInstaller>(std::move(options));
        // An earlier round may have left this false, and the view reads it through the callback
        // given below.
        eligible = true;
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        // The window is the parent and deletes the view, so this raw pointer dangles once the
        // window is reset.
        view = new QuorinDeskInstallerView(
            *installer, [this] { return eligible; }, [] { return true; }, window.get());
        column->addWidget(view);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), vrell::testing::scaledMilliseconds(5000)));
        ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    }

    QAbstractButton *button(const QString &text) const
    {
        // Hidden and absent buttons both give null, so tests can compare with nullptr for either.
        // Visibility is judged relative to the view, whatever the state of the window around it.
        for (QAbstractButton *candidate : view->findChildren<QAbstractButton *>()) {
            if (candidate->isVisibleTo(view) && candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    void startCheck()
    {
        QAbstractButton *check = button(QStringLiteral("Check installer"));
        ASSERT_NE(check, nullptr);
        check->click();
        // No events run between the click and this line, so the check has to start within the
        // click itself.
        ASSERT_TRUE(installer->checking());
    }

    // Answers the latest read with a valid manifest and waits until the
    // check has taken it in.
    void answerWithAnOffer()
    {
        // Needs a startCheck before it, since back() on an empty list is undefined.
        const std::shared_ptr<PendingRead> pending = reads.back();
        *pending->bytes = signer.manifest(QuorinReleaseSigner::payload(QStringLiteral("0.2.0"), now));
        pending->answered.set();
        // The flag turns true just before the read returns its bytes, so the event pass after it
        // gives the check a turn to process them.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return *pending->resumed; }, 20000));
        QTest::qWait(0);
    }

    QuorinReleaseSigner signer;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1780000000000, Qt::UTC);
    QList<std::shared_ptr<PendingRead>> reads;
    bool eligible = true;
    std::unique_ptr<QuorinDeskInstaller> installer;
    // Declared after the installer so that it is destroyed first: the view inside holds a
    // reference to the installer.
    std::unique_ptr<QWidget> window;
    QuorinDeskInstallerView *view = nullptr;
};

TEST_F(QuorinDeskInstallerViewTest, NotNowPutsTheOfferAway)
{
    make();
    startCheck();
    answerWithAnOffer();
    ASSERT_TRUE(installer->offer());
    EXPECT_NE(button(QStringLiteral("Open download")), nullptr);
    QAbstractButton *notNow = button(QStringLiteral("Not now"));
    ASSERT_NE(notNow, nullptr);

    notNow->click();
    EXPECT_FALSE(installer->offer());
    EXPECT_EQ(button(QStringLiteral("Open download")), nullptr);
    EXPECT_EQ(button(QStringLiteral("Not now")), nullptr);
    EXPECT_NE(button(QStringLiteral("Check installer")), nullptr);
}

TEST_F(QuorinDeskInstallerViewTest, TheCheckEndsWhenTheOfferCanNoLongerBeActedOn)
{
    // Each row gives one event that must end a running check; the name labels a failure in the
    // trace.
    struct Case {
        const char *name;
        std::function<void(QuorinDeskInstallerViewTest &)> happen;
    };
    const std::vector<Case> cases{
        {"no longer eligible",
         [](QuorinDeskInstallerViewTest &test) {
             test.eligible = false;
             // Changing the flag alone notifies nobody, so the view is told to ask its callback
             // again.
             test.view->followEligibility();
         }},
        {"application inactive",
         [](QuorinDeskInstallerViewTest &) { emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive); }},
        {"application quitting",
         [](QuorinDeskInstallerViewTest &) {
             // The signal is private to Qt and cannot be emitted directly, so it is invoked by
             // name. The direct connection delivers it before the next statement checks the
             // result.
             QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
         }},
        {"view hidden", [](QuorinDeskInstallerViewTest &test) { test.view->hide(); }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        make();
        startCheck();
        row.happen(*this);
        // Looked at before the read is answered, so it is the event that ended the check and not
        // the arrival of the manifest.
        EXPECT_FALSE(installer->checking());
        // The manifest that arrives afterwards changes nothing.
        answerWithAnOffer();
        EXPECT_FALSE(installer->offer());
        EXPECT_FALSE(installer->message());
    }
}

} // namespace
} // namespace vrell
