#include "Platform/Linux/SecretServiceKeychain.h"
#include "Authentication/AuthFailure.h"
#include "Authentication/AuthKeychain.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;

// Runs inside a private D-Bus session with an unlocked gnome-keyring (see
// run-with-secret-service.sh); without one every call must fail closed.
TEST(SecretServiceKeychain, StoresReplacesAndRemovesTheToken)
{
    if (qEnvironmentVariableIsEmpty("VRELL_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "needs the private Secret Service of its wrapper script";
    QTemporaryDir directory;
    QSettings defaults(directory.filePath("defaults.ini"), QSettings::IniFormat);
    SecretServiceKeychain keychain;
    AuthKeychain store(keychain, defaults, "api.velmora.example");

    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);
    store.save("first-token");
    store.save("second-token");
    EXPECT_EQ(store.read(), QString("second-token"));
    EXPECT_EQ(keychain.read(store.service(), store.account()).secret, "second-token");
    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);
    store.clear();
}

TEST(SecretServiceKeychain, ACallCutShortByQuittingFailsClosed)
{
    if (qEnvironmentVariableIsEmpty("VRELL_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "needs the private Secret Service of its wrapper script";
    SecretServiceKeychain keychain;
    ASSERT_EQ(keychain.write("com.velmora.tests", "token", "secret"), Keychain::Status::Success);
    // Once the application quits, no event loop runs any more: the answer
    // never arrives and must not pass for one.
    QCoreApplication::exit(0);
    const Keychain::ReadResult cutShort = keychain.read("com.velmora.tests", "token");
    EXPECT_EQ(cutShort.status, Keychain::Status::Failed);
    EXPECT_TRUE(cutShort.secret.isEmpty());
    EXPECT_EQ(keychain.remove("com.velmora.tests", "token"), Keychain::Status::Failed);
}

TEST(SecretServiceKeychain, WithoutASecretServiceEveryCallFailsClosed)
{
    if (!qEnvironmentVariableIsEmpty("VRELL_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "a Secret Service is running";
    QTemporaryDir directory;
    QSettings defaults(directory.filePath("defaults.ini"), QSettings::IniFormat);
    SecretServiceKeychain keychain;
    AuthKeychain store(keychain, defaults, "api.velmora.example");
    for (const auto &call :
         std::initializer_list<std::function<void()>>{[&] { store.read(); }, [&] { store.save("t"); }}) {
        try {
            call();
            ADD_FAILURE() << "a keychain call succeeded without a Secret Service";
        } catch (const AuthFailure &failure) {
            EXPECT_EQ(failure.message(), AuthTexts::keychainFailed());
        }
    }
    EXPECT_TRUE(QDir(directory.path()).entryList(QDir::Files).size() <= 1) << "nothing is written beside the defaults";
}
