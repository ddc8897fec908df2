/*
 * Tests the check that finds settings whose host lies under the reserved top-level domain
 * `example` and turns their names into a one-line warning.
 */
#include "App/PlaceholderOrigins.h"

#include <gtest/gtest.h>

using namespace vrell;
using Setting = PlaceholderOrigins::Setting;

TEST(PlaceholderOrigins, NamesEachSettingThatPointsUnderExampleOnce)
{
    // Letter case and a port do not hide a match, as the third entry shows, and a bare host
    // without a scheme is examined too. Two of the three VRELL_SIGN_IN_HOSTS entries match, yet
    // the name is listed once, and names keep the order of the settings.
    const QList<Setting> settings{
        {"VRELL_API_ORIGIN", "https://api.velmora.example"},
        {"VRELL_WEB_ORIGIN", "https://app.velmora.com"},
        {"VRELL_PRODUCT_SITE_ORIGIN", "https://www.Velmora.EXAMPLE:8443"},
        {"VRELL_SIGN_IN_HOSTS", "login.velmora.com"},
        {"VRELL_SIGN_IN_HOSTS", "accounts.velmora.example"},
        {"VRELL_SIGN_IN_HOSTS", "app.velmora.example"},
    };
    EXPECT_EQ(PlaceholderOrigins::placeholders(settings),
              (QStringList{"VRELL_API_ORIGIN", "VRELL_PRODUCT_SITE_ORIGIN", "VRELL_SIGN_IN_HOSTS"}));
    const QString warning = PlaceholderOrigins::warning(settings);
    EXPECT_FALSE(warning.contains('\n')) << "one line";
    EXPECT_TRUE(warning.contains("VRELL_API_ORIGIN, VRELL_PRODUCT_SITE_ORIGIN, VRELL_SIGN_IN_HOSTS"))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("README")) << warning.toStdString();
}

TEST(PlaceholderOrigins, RealOriginsSayNothing)
{
    // Only the last label of the host counts: `example` as a first label and the lookalike
    // `examples.org` both pass.
    const QList<Setting> settings{
        {"VRELL_API_ORIGIN", "https://api.velmora.com"},
        {"VRELL_WEB_ORIGIN", "https://example.velmora.com"},
        {"VRELL_SIGN_IN_HOSTS", "examples.org"},
    };
    EXPECT_TRUE(PlaceholderOrigins::placeholders(settings).isEmpty());
    EXPECT_TRUE(PlaceholderOrigins::warning(settings).isEmpty());
}
