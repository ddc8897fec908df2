/*
 * Holds the fixed list of watched applications and converts one of them to and from JSON. Both
 * directions go through the same raw text for the kind, so what toJson() writes, fromJson() reads
 * back as an equal value.
 */
#include "MeetingApp.h"

#include <QHashFunctions>

namespace vrell {
namespace {

MeetingApp row(const char *bundleID, const char *name, MeetingApp::Kind kind)
{
    return MeetingApp{QString::fromLatin1(bundleID), QString::fromUtf8(name), kind};
}

} // namespace

const std::vector<MeetingApp> &MeetingApp::catalog()
{
    using enum MeetingApp::Kind;
    // The order of the rows is behaviour, not just layout: code that walks this list, such as the
    // detection core, reports in the same order.
    static const std::vector<MeetingApp> apps{
        row("us.zoom.xos", "Zoom", native),
        row("com.microsoft.teams", "Microsoft Teams", native),
        row("com.microsoft.teams2", "Microsoft Teams", native),
        row("com.apple.FaceTime", "FaceTime", native),
        row("com.tinyspeck.slackmacgap", "Slack", native),
        row("com.hnc.Discord", "Discord", native),
        row("com.webex.meetingmanager", "Webex", native),
        row("com.cisco.webexmeetingsapp", "Webex", native),
        row("com.google.Chrome", "Google Chrome", browser),
        row("com.apple.Safari", "Safari", browser),
        row("org.mozilla.firefox", "Firefox", browser),
        row("company.thebrowser.Browser", "Arc", browser),
    };
    return apps;
}

QJsonObject MeetingApp::toJson() const
{
    return QJsonObject{
        {QStringLiteral("bundleID"), bundleID},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), MeetingAppKinds::rawValue(kind)},
    };
}

std::optional<MeetingApp> MeetingApp::fromJson(const QJsonObject &object)
{
    const auto bundleID = object.value(QStringLiteral("bundleID"));
    const auto name = object.value(QStringLiteral("name"));
    // A missing or non-string kind becomes an empty string here, which matches no raw value and so
    // is refused below.
    const auto kind = MeetingAppKinds::fromRawValue(object.value(QStringLiteral("kind")).toString());
    // Only the type is checked: empty strings for the identifier or name are accepted, as are
    // applications outside the catalogue.
    if (!bundleID.isString() || !name.isString() || !kind)
        return std::nullopt;
    return MeetingApp{bundleID.toString(), name.toString(), *kind};
}

size_t qHash(const MeetingApp &app, size_t seed)
{
    // Covers the same three members as the defaulted equality, so equal applications hash alike.
    return qHashMulti(seed, app.bundleID, app.name, int(app.kind));
}

namespace MeetingAppKinds {

QString rawValue(MeetingApp::Kind kind)
{
    return kind == MeetingApp::Kind::native ? QStringLiteral("native") : QStringLiteral("browser");
}

std::optional<MeetingApp::Kind> fromRawValue(const QString &raw)
{
    // Searching through rawValue() keeps the two directions in step. The match is exact, so
    // "Native" gives nothing. A new kind must be added to this list and to rawValue(), which
    // answers "browser" for everything but native.
    for (const auto kind : {MeetingApp::Kind::native, MeetingApp::Kind::browser}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace MeetingAppKinds
} // namespace vrell
