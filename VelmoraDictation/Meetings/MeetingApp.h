#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace vrell {

// A call application the program watches. `bundleID` is the identifier kept
// in settings and meeting records; on Linux a process is matched to it by the
// catalogue's Linux identities (LinuxMeetingAppIdentities).
struct MeetingApp {
    // A native application is in a call while it runs audio input; a browser
    // only while it runs both input and output.
    enum class Kind { native, browser };

    QString bundleID;
    QString name;
    Kind kind = Kind::native;

    const QString &id() const { return bundleID; }

    // The twelve watched applications, in the order the detection core
    // reports simultaneous decisions and the settings list them.
    static const std::vector<MeetingApp> &catalog();

    QJsonObject toJson() const;
    // Nothing when a key is missing or "kind" is not a known raw value.
    static std::optional<MeetingApp> fromJson(const QJsonObject &object);

    friend bool operator==(const MeetingApp &, const MeetingApp &) = default;
};

size_t qHash(const MeetingApp &app, size_t seed = 0);

namespace MeetingAppKinds {

// "native" or "browser".
QString rawValue(MeetingApp::Kind kind);
std::optional<MeetingApp::Kind> fromRawValue(const QString &raw);

} // namespace MeetingAppKinds
} // namespace vrell
