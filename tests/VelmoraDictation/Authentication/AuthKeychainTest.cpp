/*
 * Pins down how the session token and the signed-out flag are kept: the token as a single keychain
 * item, the flag in the settings, both under names that contain the API host. A fake keychain lets
 * the tests plant bad bytes, count removals and switch on failures, while the flag goes through a
 * settings file that a second store can open again. Keychain errors have to surface as an
 * AuthFailure with one fixed text.
 */
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthFailure.h"
#include "FakeKeychain.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/JsonSettingsFormat.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;

namespace {

class AuthKeychainTest : public ::testing::Test {
protected:
    QString settingsPath() const { return directory.filePath("defaults.ini"); }

    // Also checks that a keychain error does not claim the session is invalid, since an unreadable
    // token says nothing about whether the service still accepts it.
    std::optional<QString> failureOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const AuthFailure &failure) {
            EXPECT_FALSE(failure.invalidSession());
            return failure.message();
        }
        return std::nullopt;
    }

    // The order of these members matters: the settings path needs the directory, and the store
    // works on the keychain and settings declared before it.
    QTemporaryDir directory;
    QSettings defaults{settingsPath(), QSettings::IniFormat};
    FakeKeychain keychain;
    AuthKeychain store{keychain, defaults, "api.velmora.example"};
};

} // namespace

TEST_F(AuthKeychainTest, NamesItsItemAndFlagAfterTheApiHost)
{
    EXPECT_TRUE(store.service().endsWith(".authentication"));
    EXPECT_EQ(store.account(), "velmora-session:api.velmora.example");
    EXPECT_EQ(store.signedOutKey(), "auth.signedOut.api.velmora.example");
}

TEST_F(AuthKeychainTest, SavingTwiceKeepsOneItemWithTheSecondToken)
{
    EXPECT_EQ(store.read(), std::nullopt);
    store.save("first");
    store.save("second");
    EXPECT_EQ(keychain.items.size(), 1);
    EXPECT_EQ(store.read(), QString("second"));
    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);
    // Clearing when there is no item must not throw.
    store.clear();
}

TEST_F(AuthKeychainTest, UnusableItemIsRemovedByTheFirstRead)
{
    // One item is empty and the other is not valid UTF-8, so neither can be a token.
    for (const QByteArray &unusable : {QByteArray(), QByteArray("\xff\xfe")}) {
        keychain.items.insert({store.service(), store.account()}, unusable);
        keychain.removals = 0;
        EXPECT_EQ(store.read(), std::nullopt);
        EXPECT_TRUE(keychain.items.isEmpty());
        EXPECT_EQ(store.read(), std::nullopt);
        // The counter was reset for this round, so 1 means the first read removed the item and the
        // second found nothing to remove.
        EXPECT_EQ(keychain.removals, 1) << "the second read only queries";
    }
}

TEST_F(AuthKeychainTest, EveryKeychainErrorGivesTheKeychainText)
{
    store.save("kept");
    keychain.failing = true;
    EXPECT_EQ(failureOf([&] { store.read(); }), AuthTexts::keychainFailed());
    EXPECT_EQ(failureOf([&] { store.save("new"); }), AuthTexts::keychainFailed());
    EXPECT_EQ(failureOf([&] { store.clear(); }), AuthTexts::keychainFailed());
    keychain.failing = false;
    // The failed save and the failed clear both left the earlier token in place.
    EXPECT_EQ(store.read(), QString("kept"));
}

TEST_F(AuthKeychainTest, SignedOutFlagOutlivesTheStore)
{
    EXPECT_FALSE(store.isExplicitlySignedOut());
    store.setExplicitlySignedOut(true);
    {
        // A new settings object and store on the same path play a restart. The store for the other
        // host looks under its own key, so it does not see the flag.
        QSettings reopened(settingsPath(), QSettings::IniFormat);
        AuthKeychain restarted(keychain, reopened, "api.velmora.example");
        EXPECT_TRUE(restarted.isExplicitlySignedOut());
        AuthKeychain otherService(keychain, reopened, "api.other.example");
        EXPECT_FALSE(otherService.isExplicitlySignedOut());
    }
    store.setExplicitlySignedOut(false);
    EXPECT_FALSE(store.isExplicitlySignedOut());
    // Signing in again stores false and does not drop the key.
    EXPECT_TRUE(defaults.contains(store.signedOutKey()));
}

// The application keeps the flag in the device's defaults suite, whose file
// only a save writes: the flag is there as soon as it is set, for a process
// that ends before its event loop turns again.
class AuthKeychainSuiteTest : public StateDirectoryTest { };

TEST_F(AuthKeychainSuiteTest, TheSignedOutFlagIsInTheSuitesFileAsSoonAsItIsSet)
{
    const auto defaults = DefaultsDomains::openShared();
    FakeKeychain keychain;
    AuthKeychain store(keychain, *defaults, "api.velmora.example");
    store.setExplicitlySignedOut(true);
    // Decodes the file itself, because the settings object would answer from memory even if
    // nothing had been written.
    const auto written = JsonSettingsFormat::decode(*PrivateFiles::read(DefaultsDomains::filePath(*defaults)));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value(store.signedOutKey()), QVariant(true));
}
