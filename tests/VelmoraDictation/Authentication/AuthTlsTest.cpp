/*
 * Runs the session check over real TLS, where the outcome depends on the authorities the process
 * trusts and on the host names in the server's certificate. A test adjusts the default SSL
 * configuration, starts a loopback server with an issued certificate and points the client at it
 * through loopbackSettings. That configuration is shared by the whole process, so the fixture
 * saves it on construction and puts it back after the test. A refused certificate has to look like
 * an ordinary connection failure.
 */
#include "AuthTestSupport.h"
#include "Authentication/AuthAPIClient.h"
#include "Authentication/AuthFailure.h"
#include "LoopbackHttpServer.h"
#include "ManualClock.h"
#include "RunBlocking.h"
#include "ThrowawayCertificateAuthority.h"

#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;
using Reply = LoopbackHttpServer::Reply;

namespace {

// The client over real TLS to a loopback origin whose certificate comes
// from an authority made for the test.
class AuthTlsTest : public ::testing::Test {
protected:
    // Without this, an authority made for one test would stay trusted in those that run after it
    // in the same process.
    void TearDown() override { trustOnlyTheSystem(); }

    void trustOnlyTheSystem() const { QSslConfiguration::setDefaultConfiguration(m_systemConfiguration); }

    // As a deployment would: the authority joins the process's trusted ones.
    static void trust(const ThrowawayCertificateAuthority &authority)
    {
        // Extends the current default. A fresh configuration holding only this authority would
        // drop the system's own.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(authority.certificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    static void routeSessionCheck(LoopbackHttpServer &server)
    {
        server.route("GET", "/api/me", Reply::json(QJsonObject{{"user", userJson()}}));
    }

    ThrowawayCertificateAuthority authority;
    ManualClock clock{QDateTime::currentDateTimeUtc()};

private:
    // Captured while the fixture is built, before a test body can change the default.
    const QSslConfiguration m_systemConfiguration = QSslConfiguration::defaultConfiguration();
};

const QStringList loopbackNames{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};

} // namespace

TEST_F(AuthTlsTest, TrustedAuthorityCarriesTheSessionCheck)
{
    trust(authority);
    LoopbackHttpServer server(authority.issue(loopbackNames));
    // Over plain HTTP the rest would pass as well and say nothing about certificates.
    ASSERT_EQ(server.baseUrl().scheme(), QLatin1String("https"));
    routeSessionCheck(server);
    AuthAPIClient client(clock, loopbackSettings(server));

    const AuthIdentity identity = runBlocking(client.me(QStringLiteral("token-1")));

    ASSERT_TRUE(identity.user);
    EXPECT_EQ(identity.user->id, QLatin1String("user-1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer token-1"));
}

TEST_F(AuthTlsTest, CertificateTheClientCannotTrustFailsAsAConnectionProblemBeforeAnyRequest)
{
    // Never added to the trusted authorities.
    ThrowawayCertificateAuthority stranger;
    struct Case {
        const char *name;
        bool trustAuthority;
        ThrowawayCertificateAuthority *issuer;
        QStringList hostNames;
    };
    // The first and third rows have the right names but an issuer that is not trusted. The second
    // has a trusted issuer but a name the client did not ask for.
    const QList<Case> cases{
        {"authority not trusted", false, &authority, loopbackNames},
        {"issued for another host", true, &authority, {QStringLiteral("accounts.elsewhere.invalid")}},
        {"issued by another authority", true, &stranger, loopbackNames},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from the system's list, so that an authority trusted for one row does
        // not carry over to the next.
        trustOnlyTheSystem();
        if (c.trustAuthority)
            trust(authority);
        LoopbackHttpServer server(c.issuer->issue(c.hostNames));
        routeSessionCheck(server);
        AuthAPIClient client(clock, loopbackSettings(server));

        try {
            runBlocking(client.me(QStringLiteral("token-1")));
            ADD_FAILURE() << "the session check succeeded";
        } catch (const AuthFailure &failure) {
            EXPECT_EQ(failure.message(), AuthTexts::connection());
            // A failed handshake is no verdict on the session, so it must not be reported as one.
            EXPECT_FALSE(failure.invalidSession());
            EXPECT_FALSE(failure.expiredChallenge());
        }
        // The token never left the client.
        EXPECT_TRUE(server.requests().isEmpty());
    }
}
