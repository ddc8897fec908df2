/*
 * Tries the keychain adapter on a real Secret Service over the D-Bus session bus, directly and
 * through the token and session stores built on it. The environment variable
 * VRELL_SECRET_SERVICE_RUNNING decides what runs: with it, the tests that store, lock and
 * interrupt; without it, the one that expects calls to fail. The helpers speak to the service over
 * D-Bus themselves, so locking the keyring and counting its items does not rely on the adapter.
 * Throughout, a call that gets no proper answer must end as a failure and not as a missing token.
 */
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Authentication/AuthFailure.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "FakeAuthAPI.h"
#include "ManualClock.h"
#include "RunBlocking.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vrell;
using namespace std::chrono_literals;

namespace {

// Blocks until the reply arrives. An error comes back as a message too, so callers check its type
// before they read the arguments.
QDBusMessage callSecretService(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Locks the default collection the way the desktop does when the session
// locks; no prompter can answer here, so it stays locked.
void lockTheDefaultCollection()
{
    // The Lock call takes object paths, so the alias "default" is first resolved to the path of
    // its collection.
    const QDBusMessage alias = callSecretService("ReadAlias", {QString("default")});
    ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
    const auto collection = alias.arguments().at(0).value<QDBusObjectPath>();
    const QDBusMessage locked = callSecretService("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{collection})});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
}

// How many items, in locked collections, carry the store's token.
qsizetype lockedTokenItems(const AuthKeychain &store)
{
    using Attributes = QMap<QString, QString>;
    // Qt can only send this map over D-Bus once its type is registered.
    qDBusRegisterMetaType<Attributes>();
    const QDBusMessage found = callSecretService(
        "SearchItems", {QVariant::fromValue(Attributes{{"user", store.account()}, {"server", store.service()}})});
    EXPECT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    // SearchItems answers with two lists, the unlocked items and then the locked ones, so index 1
    // is the one wanted. The -1 keeps a malformed reply from passing for zero items.
    return found.arguments().size() == 2 ? qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1)).size() : -1;
}

template <typename Call> std::string failureTextOf(Call call)
{
    try {
        call();
    } catch (const AuthFailure &failure) {
        return failure.message().toStdString();
    }
    // An ordinary text in place of an exception, so that a call which wrongly succeeds shows up
    // readably in the failed comparison.
    return "(no failure)";
}

} // namespace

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

    // Removes what an earlier run may have left in the keyring, and shows that clearing without an
    // item is no error.
    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);
    store.save("first-token");
    store.save("second-token");
    EXPECT_EQ(store.read(), QString("second-token"));
    // Reads past the store to see that the keyring holds the plain token bytes.
    EXPECT_EQ(keychain.read(store.service(), store.account()).secret, "second-token");
    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);
    store.clear();
}

TEST(SecretServiceKeychain, ALockedKeyringIsAFailureThatKeepsTheSession)
{
    if (qEnvironmentVariableIsEmpty("VRELL_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "needs the private Secret Service of its wrapper script";
    QTemporaryDir directory;
    QSettings defaults(directory.filePath("defaults.ini"), QSettings::IniFormat);
    SecretServiceKeychain keychain;
    AuthKeychain credentials(keychain, defaults, "api.velmora.example");
    vrell::testing::FakeAuthAPI api;
    api.users.insert("saved-token", AuthUser{"user-1", "Ada", "ada@example.com", true});
    vrell::testing::ManualClock clock;
    AuthStore signedIn(api, credentials, clock);
    // Saved and restored while the keyring is still open. This is the one check the API counts in
    // this test.
    credentials.save("saved-token");
    runBlocking(signedIn.restore());
    ASSERT_TRUE(signedIn.isAuthenticated());

    lockTheDefaultCollection();
    EXPECT_EQ(failureTextOf([&] { credentials.read(); }), AuthTexts::keychainFailed().toStdString());
    EXPECT_EQ(failureTextOf([&] { credentials.clear(); }), AuthTexts::keychainFailed().toStdString())
        << "a removal that leaves the item behind is no removal";
    EXPECT_EQ(failureTextOf([&] { credentials.save("rotated-token"); }), AuthTexts::keychainFailed().toStdString());

    // 901 seconds is just past the 900 after which a check is due, and far below the 24 hours a
    // session stays usable. The revalidation therefore starts, fails at reading the token and
    // leaves the user signed in.
    clock.advance(901s);
    runBlocking(signedIn.revalidateIfNeeded());
    EXPECT_TRUE(signedIn.isAuthenticated()) << "an unreadable keychain is not an ended session";
    EXPECT_EQ(signedIn.errorMessage(), AuthTexts::keychainFailed());
    EXPECT_FALSE(credentials.isExplicitlySignedOut());

    // A second store on the same credentials plays a restart. It has no user in memory to keep, so
    // it can only report the error and offer a retry.
    AuthStore relaunched(api, credentials, clock);
    runBlocking(relaunched.restore());
    EXPECT_FALSE(relaunched.user());
    EXPECT_EQ(relaunched.errorMessage(), AuthTexts::keychainFailed());
    EXPECT_TRUE(relaunched.canRetrySavedSession());
    EXPECT_EQ(api.checks, 1) << "nothing is sent without a token";
    // The failed clear did not remove the item, and the failed save did not add another.
    EXPECT_EQ(lockedTokenItems(credentials), 1) << "the token waits in the keyring for its unlocking";
}

TEST(SecretServiceKeychain, ACallCutShortByQuittingFailsClosed)
{
    if (qEnvironmentVariableIsEmpty("VRELL_SECRET_SERVICE_RUNNING"))
        GTEST_SKIP() << "needs the private Secret Service of its wrapper script";
    SecretServiceKeychain keychain;
    // The item exists from here on, so the failures below come from quitting and not from a
    // missing entry.
    ASSERT_EQ(keychain.write("com.velmora.tests", "token", "secret"), Keychain::Status::Success);
    // Once the application quits, no event loop runs any more: the answer
    // never arrives and must not pass for one.
    QCoreApplication::exit(0);
    const Keychain::ReadResult cutShort = keychain.read("com.velmora.tests", "token");
    // Must be Failed: an answer of no item would make a saved session look signed out.
    EXPECT_EQ(cutShort.status, Keychain::Status::Failed);
    EXPECT_TRUE(cutShort.secret.isEmpty());
    EXPECT_EQ(keychain.remove("com.velmora.tests", "token"), Keychain::Status::Failed);
}

TEST(SecretServiceKeychain, WithoutASecretServiceEveryCallFailsClosed)
{
    // The reverse of the other tests' condition, since this one needs the service to be absent.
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
    // The settings file may or may not have been written by now, so up to one file is accepted. A
    // second would mean the token had been put somewhere else.
    EXPECT_TRUE(QDir(directory.path()).entryList(QDir::Files).size() <= 1) << "nothing is written beside the defaults";
}
