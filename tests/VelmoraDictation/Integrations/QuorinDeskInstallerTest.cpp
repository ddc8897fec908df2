/*
 * Drives QuorinDeskInstaller through checking for a release, offering it and opening its download,
 * without network, browser or real clock. The fixture supplies these as callbacks: a check starts
 * a read that stays pending until the test calls answer, and the clock, the eligibility and the
 * success of opening are plain fields a test can change midway. A check ends in an offer, a
 * message or, when its result is dropped, neither. The last test looks at the texts and button
 * states that QuorinDeskInstallerBlock derives from each of these states.
 */
#include "Integrations/QuorinDeskInstaller.h"
#include "AsyncEvent.h"
#include "Integrations/QuorinDeskInstallerBlock.h"
#include "QuorinReleaseSigner.h"
#include "WaitForEvent.h"

#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

using testing::QuorinReleaseSigner;

// The installer with a manifest source the test answers by hand.
class QuorinDeskInstallerTest : public ::testing::Test {
protected:
    // One manifest request that waits for the test. An empty optional in bytes stands for a failed
    // transfer once answered is set.
    struct PendingRead {
        QUrl url;
        AsyncEvent answered;
        std::shared_ptr<std::optional<QByteArray>> bytes = std::make_shared<std::optional<QByteArray>>();
    };

    // The callbacks capture the fixture, so they see later changes to its fields, and an installer
    // built from these options must not outlive it.
    QuorinDeskInstaller::Options options(const QJsonObject &release)
    {
        QuorinDeskInstaller::Options options;
        options.trustData = QuorinReleaseSigner::trustDocument(release);
        options.publicHost = true;
        options.target = QStringLiteral("darwin-arm64");
        options.systemVersion = QStringLiteral("14.6.1");
        options.now = [this] { return now; };
        // Registers the request before it first suspends, which lets a test look at reads right
        // after check. The cancellation token is ignored on purpose of the tests: a cancelled or
        // replaced read still delivers its late answer. After the wait only the local pending is
        // used.
        options.read = [this](QUrl url, CancellationToken) -> QCoro::Task<QByteArray> {
            auto pending = std::make_shared<PendingRead>();
            pending->url = url;
            reads.append(pending);
            co_await pending->answered.future();
            if (!*pending->bytes)
                throw std::runtime_error("connection lost");
            co_return **pending->bytes;
        };
        // Records the address even when it reports failure, so opened counts attempts and not
        // successes.
        options.openURL = [this](const QUrl &url) {
            opened.append(url);
            return openSucceeds;
        };
        return options;
    }

    void answer(int index, std::optional<QByteArray> bytes)
    {
        *reads[index]->bytes = std::move(bytes);
        // Set after the bytes are stored, because the waiting read looks at them as soon as it
        // resumes.
        reads[index]->answered.set();
    }

    // Waits with an upper bound for the check to end, so a check that hangs fails the calling test
    // instead of blocking it.
    bool settle(QuorinDeskInstaller &installer)
    {
        return vrell::testing::waitWithin([&installer] { return !installer.checking(); }, 5000);
    }

    // Signs a payload made for the fixture's current time, so moving the clock afterwards makes an
    // already delivered manifest old.
    QByteArray manifest(const QString &version = QStringLiteral("0.2.0")) const
    {
        return signer.manifest(QuorinReleaseSigner::payload(version, now));
    }

    QuorinReleaseSigner signer;
    // A fixed start time keeps the results independent of the machine's clock.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1780000000000, Qt::UTC);
    QList<std::shared_ptr<PendingRead>> reads;
    QList<QUrl> opened;
    bool openSucceeds = true;
    bool eligible = true;
    // Reads the flag at each call, so a test can withdraw eligibility while a check is running.
    QuorinDeskInstaller::Eligibility isEligible = [this] { return eligible; };
};

TEST_F(QuorinDeskInstallerTest, AvailableOnlyForAPublicBuildOnASupportedSystem)
{
    EXPECT_TRUE(QuorinDeskInstaller(options(signer.release())).available());
    // The trust this build embeds trusts no release.
    QuorinDeskInstaller::Options embedded;
    embedded.openURL = [](const QUrl &) { return true; };
    EXPECT_FALSE(QuorinDeskInstaller(embedded).available());

    auto preview = options(signer.release());
    preview.publicHost = false;
    EXPECT_FALSE(QuorinDeskInstaller(preview).available());

    QJsonObject newer = signer.release();
    // The options report system 14.6.1, which is below this minimum of 15.0.
    newer.insert(QStringLiteral("systems"), QJsonObject{{QStringLiteral("darwin-arm64"), QStringLiteral("15.0")}});
    EXPECT_FALSE(QuorinDeskInstaller(options(newer)).available());

    QuorinDeskInstaller unavailable(options(newer));
    // With no installer available, check must return without starting a read.
    unavailable.check(isEligible);
    EXPECT_FALSE(unavailable.checking());
    EXPECT_TRUE(reads.isEmpty());
}

TEST_F(QuorinDeskInstallerTest, NoOtherSystemsInstallerIsOfferedOnLinux)
{
    // This system's own target, a trust pinning the macOS release, and a
    // distribution whose version passes the macOS minimum.
    auto thisSystem = options(signer.release());
    thisSystem.target = QuorinDeskInstaller::Options().target;
    thisSystem.systemVersion = QStringLiteral("24.4.0");
    QuorinDeskInstaller installer(thisSystem);
    installer.check(isEligible);
    // No read is expected. Should one start, it gets a valid manifest, so that the checks below
    // also show whether an offer would have come of it.
    if (!reads.isEmpty()) {
        answer(0, manifest());
        ASSERT_TRUE(settle(installer));
    }
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_FALSE(installer.offer());

    const auto block = QuorinDeskInstallerBlock::of(installer, true);
    EXPECT_FALSE(block.available);
    EXPECT_FALSE(block.offer);
    EXPECT_EQ(block.unavailableText,
              QStringLiteral("quorinDesk’s public installer is not available from Vrell yet. "
                             "You can continue normally and connect an existing installation later."));
}

TEST_F(QuorinDeskInstallerTest, CheckShowsTheVerifiedOfferAndOpenVerifiesAgain)
{
    QuorinDeskInstaller installer(options(signer.release()));
    installer.check(isEligible);
    EXPECT_TRUE(installer.checking());
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0]->url, QUrl(QuorinReleaseSigner::origin + QStringLiteral("/downloads.signed.json")));
    answer(0, manifest());
    ASSERT_TRUE(settle(installer));
    ASSERT_TRUE(installer.offer());
    EXPECT_EQ(installer.offer()->version, QStringLiteral("0.2.0"));
    EXPECT_FALSE(installer.message());

    // Opening finishes within the call, so there is nothing to wait for. It uses up the offer, and
    // a new check is needed for another try.
    installer.open(isEligible);
    EXPECT_EQ(
        opened,
        QList<QUrl>{QUrl(QuorinReleaseSigner::origin + QStringLiteral("/downloads/Quorin-Desk-0.2.0-mac-arm64.dmg"))});
    EXPECT_FALSE(installer.offer());
    EXPECT_FALSE(installer.message());
}

TEST_F(QuorinDeskInstallerTest, ANewCheckReplacesTheRunningOne)
{
    QuorinDeskInstaller installer(options(signer.release()));
    installer.check(isEligible);
    installer.check(isEligible);
    ASSERT_EQ(reads.size(), 2);
    // The answer to the replaced check is valid and carries its own version, so it would be
    // recognisable if it got through.
    answer(0, manifest(QStringLiteral("0.3.0")));
    // Runs the event loop for a moment, giving the stale answer the chance to arrive; without it
    // the checks below would prove nothing.
    QTest::qWait(50);
    EXPECT_TRUE(installer.checking());
    EXPECT_FALSE(installer.offer());
    answer(1, manifest(QStringLiteral("0.4.0")));
    ASSERT_TRUE(settle(installer));
    ASSERT_TRUE(installer.offer());
    EXPECT_EQ(installer.offer()->version, QStringLiteral("0.4.0"));
}

TEST_F(QuorinDeskInstallerTest, OutcomesOfAFinishedCheckBecomeNotices)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> reply;
        QString target;
        QString message;
    };
    // The forged manifest is changed after signing, so it reaches verification and fails there. A
    // reply that is not JSON shares its message with a lost connection, because no release was
    // there to verify.
    const Case cases[] = {
        {"no disk image for this machine", manifest(), QStringLiteral("darwin-x64"),
         QStringLiteral("A quorinDesk installer for this Mac is not available yet.")},
        {"forged", manifest().replace("quorin-desk", "quorin-dusk"), QStringLiteral("darwin-arm64"),
         QStringLiteral("Vrell could not verify this quorinDesk release. Try again later.")},
        {"transport failure", std::nullopt, QStringLiteral("darwin-arm64"),
         QStringLiteral("The quorinDesk download check could not finish. Try again later.")},
        {"not JSON", QByteArray("<html>"), QStringLiteral("darwin-arm64"),
         QStringLiteral("The quorinDesk download check could not finish. Try again later.")},
    };
    for (const Case &testCase : cases) {
        QJsonObject release = signer.release();
        auto settings = options(release);
        settings.target = testCase.target;
        if (testCase.target != QLatin1String("darwin-arm64")) {
            // The trust names the second machine type as well, with the same minimum. What is
            // missing is then only a disk image for it in the manifest. Inserting replaces the
            // whole value, so the first entry has to be repeated.
            release.insert(QStringLiteral("systems"),
                           QJsonObject{{QStringLiteral("darwin-arm64"), QStringLiteral("14.0")},
                                       {testCase.target, QStringLiteral("14.0")}});
            release.insert(
                QStringLiteral("publishers"),
                QJsonObject{
                    {QStringLiteral("darwin-arm64"),
                     release.value(QStringLiteral("publishers")).toObject().value(QStringLiteral("darwin-arm64"))},
                    {testCase.target,
                     release.value(QStringLiteral("publishers")).toObject().value(QStringLiteral("darwin-arm64"))}});
            // The options were built from the unchanged release, so the trust document has to be
            // made again.
            settings.trustData = QuorinReleaseSigner::trustDocument(release);
        }
        QuorinDeskInstaller installer(settings);
        installer.check(isEligible);
        // The list of reads keeps growing over the cases, so the newest entry belongs to this
        // installer.
        answer(int(reads.size()) - 1, testCase.reply);
        ASSERT_TRUE(settle(installer)) << testCase.name;
        EXPECT_FALSE(installer.offer()) << testCase.name;
        EXPECT_EQ(installer.message(), testCase.message) << testCase.name;
    }
}

TEST_F(QuorinDeskInstallerTest, ResultsArrivingWhileNotEligibleAreDropped)
{
    QuorinDeskInstaller installer(options(signer.release()));
    installer.check(isEligible);
    // Eligibility is lost while the read is pending. The check still has to end, but with neither
    // an offer nor a message.
    eligible = false;
    answer(0, manifest());
    QTest::qWait(50);
    EXPECT_FALSE(installer.checking());
    EXPECT_FALSE(installer.offer());
    EXPECT_FALSE(installer.message());

    eligible = true;
    installer.check(isEligible);
    installer.cancel();
    // Index 1 is the read of the second check. Its answer comes after cancel and must not bring
    // back an offer.
    answer(1, manifest());
    QTest::qWait(50);
    EXPECT_FALSE(installer.checking());
    EXPECT_FALSE(installer.offer());
}

TEST_F(QuorinDeskInstallerTest, OpenRefusesAnExpiredOfferAndReportsARefusedBrowser)
{
    QuorinDeskInstaller installer(options(signer.release()));
    // Runs a complete new check and tells whether it ended in an offer. Each part below needs
    // this, because open clears the offer whether or not it succeeds.
    const auto offerShown = [&] {
        installer.check(isEligible);
        answer(int(reads.size()) - 1, manifest());
        return settle(installer) && installer.offer().has_value();
    };

    ASSERT_TRUE(offerShown());
    // Two days later the manifest behind the shown offer is no longer valid. open checks it again
    // against the clock and refuses without calling the browser.
    now = now.addDays(2);
    installer.open(isEligible);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(installer.offer());
    EXPECT_EQ(installer.message(), QStringLiteral("Vrell could not verify this quorinDesk release. Try again later."));
    now = now.addDays(-2);

    ASSERT_TRUE(offerShown());
    eligible = false;
    // Lost eligibility is not reported as a failure: the offer goes away without a message.
    installer.open(isEligible);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(installer.offer());
    EXPECT_FALSE(installer.message());
    eligible = true;

    ASSERT_TRUE(offerShown());
    openSucceeds = false;
    installer.open(isEligible);
    // Exactly one attempt in the whole test, which confirms that the two refusals above never
    // reached the browser.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(installer.offer());
    EXPECT_EQ(installer.message(), QStringLiteral("The download could not open. Check again when you are ready."));
}

TEST_F(QuorinDeskInstallerTest, BlockShowsEachStateInItsWords)
{
    QJsonObject newer = signer.release();
    newer.insert(QStringLiteral("systems"), QJsonObject{{QStringLiteral("darwin-arm64"), QStringLiteral("15.0")}});
    const QuorinDeskInstaller unavailable(options(newer));
    const auto absent = QuorinDeskInstallerBlock::of(unavailable, true);
    EXPECT_FALSE(absent.available);
    EXPECT_EQ(absent.unavailableText,
              QStringLiteral("quorinDesk’s public installer is not available from Vrell yet. "
                             "You can continue normally and connect an existing installation "
                             "later."));

    QuorinDeskInstaller installer(options(signer.release()));
    const auto idle = QuorinDeskInstallerBlock::of(installer, true);
    EXPECT_EQ(idle.introduction,
              QStringLiteral("quorinDesk is installed separately. You can check its public "
                             "installer without signing in or sharing files."));
    EXPECT_EQ(idle.checkTitle, QStringLiteral("Check installer"));
    EXPECT_TRUE(idle.checkEnabled);
    // The second argument switches the buttons off from outside, even when the installer itself is
    // ready for a check.
    EXPECT_FALSE(QuorinDeskInstallerBlock::of(installer, false).checkEnabled);

    installer.check(isEligible);
    const auto checking = QuorinDeskInstallerBlock::of(installer, true);
    EXPECT_EQ(checking.checkTitle, QStringLiteral("Checking…"));
    EXPECT_FALSE(checking.checkEnabled);
    EXPECT_TRUE(checking.showsCancel);

    answer(0, manifest());
    ASSERT_TRUE(settle(installer));
    const auto offered = QuorinDeskInstallerBlock::of(installer, true);
    // Has to be an ASSERT, since the following lines read through the optional.
    ASSERT_TRUE(offered.offer);
    // Only the start and the unit are compared; the size between them is left open.
    EXPECT_TRUE(offered.offer->title.startsWith(QStringLiteral("quorinDesk 0.2.0 · Apple Silicon · ")));
    EXPECT_TRUE(offered.offer->title.endsWith(QStringLiteral("MB")));
    EXPECT_EQ(offered.offer->requirement,
              QStringLiteral("Requires macOS 14.0 or newer. Open the download in your browser, then choose whether to "
                             "install it. Connecting Vrell and approving sources are separate steps."));
    EXPECT_TRUE(offered.offer->openEnabled);
    // The offer stays visible when actions are switched off, and only its button is disabled.
    EXPECT_FALSE(QuorinDeskInstallerBlock::of(installer, false).offer->openEnabled);
}

} // namespace
} // namespace vrell
