/*
 * Collects the state of this installation into one value and turns that value into JSON. gather()
 * asks the platform, the model files, the settings and the audio input in turn and copies each
 * answer into a field, so toJson() works from the fields alone and needs no service. The two
 * helpers choose the words in which permission states appear in the JSON.
 */
#include "DoctorReport.h"

#include "Audio/AudioDevices.h"
#include "Hotkey/Hotkey.h"
#include "ParakeetTranscriber.h"
#include "Permissions/Permissions.h"
#include "Platform/AudioInput.h"
#include "Platform/KeyboardLayout.h"
#include "Platform/PlatformServices.h"
#include "Platform/PrivacyProbe.h"
#include "Support/AppPaths.h"
#include "Support/DefaultsDomains.h"
#include "Support/JsonSettingsFormat.h"
#include "Support/SettingsStore.h"
#include "Support/Updater.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace vrell {
namespace {

// A status other than the two tested here reads as "denied", so a state added to the enumeration
// would be reported that way too.
QString microphoneText(PermissionStatus status)
{
    if (status == PermissionStatus::Granted)
        return QStringLiteral("granted");
    if (status == PermissionStatus::NotDetermined)
        return QStringLiteral("notDetermined");
    return QStringLiteral("denied");
}

// There are only two answers here: NotDetermined, which the microphone reports by name, comes out
// as "denied" for accessibility.
QString accessibilityText(PermissionStatus status)
{
    return status == PermissionStatus::Granted ? QStringLiteral("granted") : QStringLiteral("denied");
}

} // namespace

DoctorReport DoctorReport::gather()
{
    DoctorReport report;
    report.version = Updater::currentVersion();

    // Declared before the permissions built on it, so that it is destroyed after them.
    const auto probe = PlatformServices::makePrivacyProbe();
    const Permissions permissions(*probe);
    report.microphone = permissions.microphoneStatus();
    report.accessibility = permissions.accessibilityStatus();

    // Only asked whether its files are there: nothing is downloaded or loaded.
    report.modelDownloaded = std::make_shared<ParakeetTranscriber>(std::nullopt, true, false)->modelIsDownloaded();

    // A report changes nothing: without a settings file it reads the
    // defaults from an empty one of its own rather than making the user's.
    const QTemporaryDir scratch;
    // Null means that there is no shared settings file. The scratch directory is declared before
    // the domain because locals are destroyed in reverse: QSettings may still write to its file as
    // it is destroyed, and the directory must exist until then.
    std::unique_ptr<QSettings> domain = DefaultsDomains::openSharedIfPresent();
    if (!domain)
        domain = std::make_unique<QSettings>(scratch.filePath(QStringLiteral("defaults.json")),
                                             JsonSettingsFormat::format());
    const SettingsStore settings(*domain, {});
    // Stored as display text rather than as key codes. The layout is a temporary that lives until
    // the end of this statement, so nothing of it may be kept.
    report.hotkey = settings.hotkey().displayName(*PlatformServices::makeKeyboardLayout());
    report.launchAtLogin = settings.launchAtLogin();
    // Stays empty when no microphone is chosen; toJson() puts the word "default" in its place.
    report.microphoneUID = settings.microphoneUID();
    report.onboardingComplete = settings.onboardingComplete();
    report.liveTyping = settings.liveTyping();
    report.handsFree = settings.handsFree();

    report.stateDir = AppPaths::stateDir();

    const auto input = PlatformServices::makeAudioInput();
    for (const AudioInputDevice &device : AudioDevices(*input).inputDevices())
        report.inputDevices.append(device.name);
    return report;
}

// QJsonObject keeps its keys sorted, so the order written here does not decide the order of the
// output. A missing microphone UID becomes "default", which keeps the key present with a string
// value.
QJsonObject DoctorReport::toJson() const
{
    return {
        {QStringLiteral("version"), version},
        {QStringLiteral("permissions"),
         QJsonObject{{QStringLiteral("microphone"), microphoneText(microphone)},
                     {QStringLiteral("accessibility"), accessibilityText(accessibility)}}},
        {QStringLiteral("model"), QJsonObject{{QStringLiteral("downloaded"), modelDownloaded}}},
        {QStringLiteral("settings"),
         QJsonObject{
             {QStringLiteral("hotkey"), hotkey},
             {QStringLiteral("launchAtLogin"), launchAtLogin},
             {QStringLiteral("microphoneUID"), microphoneUID.value_or(QStringLiteral("default"))},
             {QStringLiteral("onboardingComplete"), onboardingComplete},
             {QStringLiteral("liveTyping"), liveTyping},
             {QStringLiteral("handsFree"), handsFree},
         }},
        {QStringLiteral("paths"), QJsonObject{{QStringLiteral("stateDir"), stateDir}}},
        {QStringLiteral("inputDevices"), QJsonArray::fromStringList(inputDevices)},
    };
}

} // namespace vrell
