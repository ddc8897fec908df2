/*
 * Sets up an application delegate for tests, with fakes around it and real stores beneath it. A
 * test first prepares stored state, such as a saved session or finished onboarding, and adjusts
 * the option members, then calls launch(), or makeDelegate() to hold back the launch. Afterwards
 * it waits with settle() or idle() and reads the counters and the current account's doubles. The
 * delegate is built from these members, so it is always destroyed before them.
 */
#pragma once

#include "App/AppDelegate.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthServiceSettings.h"
#include "FakeAccountSet.h"
#include "FakeAuthAPI.h"
#include "FakeKeychain.h"
#include "FakePrivacyProbe.h"
#include "FakeSessionEvents.h"
#include "FakeUpdateAlerts.h"
#include "ManualClock.h"
#include "Permissions/Permissions.h"
#include "StateDirectoryTest.h"
#include "Support/AccountStorage.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "WaitForEvent.h"

#include <QTest>
#include <memory>

namespace vrell::testing {

// A delegate over test doubles of the account service, keychain, session
// events, controllers and alerts, with real stores in a private state
// directory and defaults suite.
class ShellFixture : public StateDirectoryTest {
protected:
    void TearDown() override
    {
        delegate.reset();
        StateDirectoryTest::TearDown();
    }

    // A saved session for `userID` that the account service accepts.
    void saveSession(const QString &userID)
    {
        // The same token goes into the account service's user table and into the keychain, which
        // is what makes the session acceptable. The keychain entry's name contains the host of the
        // build's API origin, so it belongs to that origin only.
        const QString token = QStringLiteral("token-") + userID;
        api.users.insert(
            token, AuthUser{userID, QStringLiteral("User ") + userID, userID + QStringLiteral("@example.com"), true});
        keychain.items.insert({AuthKeychain::defaultService(),
                               QStringLiteral("velmora-session:") + AuthServiceSettings::fromBuild().apiOrigin.host()},
                              token.toUtf8());
    }

    // Onboarding done and the meeting introduction seen in the account's suite.
    void completeOnboarding(const QString &userID)
    {
        // The account's settings are opened from the device's, and the store works on the
        // account's, so the declaration order matters. QSettings writes pending changes when
        // destroyed, so both flags are stored by the time this returns.
        std::unique_ptr<QSettings> device = DefaultsDomains::openShared();
        std::unique_ptr<QSettings> account = AccountStorage::defaults(userID, *device);
        SettingsStore settings(*account, {});
        settings.setOnboardingComplete(true);
        settings.recordMeetingSetupReview(true);
    }

    void markWorkspaceOpened()
    {
        // Stored in the shared settings rather than an account's suite, so it holds whichever user
        // signs in.
        std::unique_ptr<QSettings> device = DefaultsDomains::openShared();
        device->setValue(AppDelegate::hasOpenedKey, true);
    }

    // Copies quitLimit, statusItemAvailable and companionBridge as they are now, so a test must
    // change them before this call. `release` is read at each update fetch and may be changed
    // later.
    AppDelegate &makeDelegate()
    {
        AppDelegateServices services{
            api, keychain, clock, permissions, events, factory, alerts, [this]() -> QCoro::Task<Updater::Release> {
                ++updateFetches;
                Updater::Release copy = release;
                co_return copy;
            }};
        services.openURL = [this](const QUrl &url) {
            openedURLs.append(url);
            return true;
        };
        services.relaunch = [this] {
            ++relaunches;
            return true;
        };
        // Short enough that idle(), which waits 150 ms by default, outlasts it three times over.
        services.updatePromptDelay = std::chrono::milliseconds(50);
        services.quitLimit = quitLimit;
        services.statusItemAvailable = statusItemAvailable;
        services.companionBridge = companionBridge;
        delegate = std::make_unique<AppDelegate>(services);
        return *delegate;
    }

    AppDelegate &launch()
    {
        makeDelegate().launch();
        return *delegate;
    }

    // Returns as soon as the condition holds, or false when the time limit passes, so the result
    // should be checked. idle() always waits its full time and suits checks that something did not
    // happen.
    bool settle(const std::function<bool()> &condition) { return vrell::testing::waitWithin(condition, 5000); }
    void idle(std::chrono::milliseconds time = std::chrono::milliseconds(150)) { QTest::qWait(int(time.count())); }

    bool installed(const QString &userID) const
    {
        // Signing in alone is not enough: the account's meetings must exist as well, which is also
        // what currentMeetings() relies on.
        return delegate && delegate->authenticatedUserID() == userID && delegate->meetings();
    }
    FakeAccountDictation &currentDictation() const
    {
        // The cast is unchecked and relies on `factory` having built the controller. A delegate
        // must exist, so wait for installed() first.
        return static_cast<FakeAccountDictation &>(delegate->controller());
    }
    FakeMeetingNotes &currentMeetings() const { return static_cast<FakeMeetingNotes &>(*delegate->meetings()); }

    FakeAuthAPI api;
    FakeKeychain keychain;
    ManualClock clock;
    // Declared before `permissions`, which is constructed over it.
    FakePrivacyProbe probe;
    Permissions permissions{probe};
    FakeSessionEvents events;
    FakeAccountSetFactory factory;
    FakeUpdateAlerts alerts;
    Updater::Release release{1, QStringLiteral("0.0.0"), QStringLiteral("1.0"),
                             QUrl(QStringLiteral("https://example.com/download"))};
    std::chrono::milliseconds quitLimit{30000};
    bool statusItemAvailable = true;
    CompanionBridge *companionBridge = nullptr;
    int updateFetches = 0;
    int relaunches = 0;
    QList<QUrl> openedURLs;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace vrell::testing
