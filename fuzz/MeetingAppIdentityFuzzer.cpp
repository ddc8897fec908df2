#include "FuzzInput.h"
#include "JsonReader.h"
#include "Meetings/LinuxMeetingAppIdentities.h"
#include "Meetings/MeetingApp.h"
#include "Platform/Linux/PulseClientProperties.h"

#include <algorithm>

using namespace vrell;

// The client properties that name an application, as any client of the
// sound server may set them: the input's parts, split at NUL bytes, are the
// process id, executable, application id and Flatpak id. The process they
// name matches a catalogued application or none; the input as a whole read
// as a watched application as settings keep it writes back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QList<QByteArray> parts = input.split('\0');
    const char *keys[] = {PA_PROP_APPLICATION_PROCESS_ID, PA_PROP_APPLICATION_PROCESS_BINARY, PA_PROP_APPLICATION_ID,
                          "pipewire.access.portal.app_id"};
    pa_proplist *properties = pa_proplist_new();
    for (qsizetype index = 0; index < std::min<qsizetype>(parts.size(), 4); ++index) {
        // As the server passes them on: bytes, a string only where they are one.
        const QByteArray value = parts[index] + '\0';
        pa_proplist_set(properties, keys[index], value.constData(), size_t(value.size()));
    }
    const AudioProcess process = PulseClientProperties::processOf(properties);
    pa_proplist_free(properties);
    fuzz::require(!process.input && !process.output, "properties alone say nothing of running streams");
    if (const std::optional<QString> id = LinuxMeetingAppIdentities::bundleID(
            {process.binary, process.desktopID, process.flatpakID})) {
        const auto &catalog = MeetingApp::catalog();
        fuzz::require(
            std::any_of(catalog.begin(), catalog.end(), [&](const MeetingApp &app) { return app.id() == *id; }),
            "a matched process names a catalogued application");
    }

    try {
        const std::optional<MeetingApp> app = MeetingApp::fromJson(JsonReader::parseObject(input).object());
        if (app)
            fuzz::require(MeetingApp::fromJson(app->toJson()) == app, "an application writes back the same");
    } catch (const JsonDecodeError &) {
    }
    return 0;
}
