/*
 * Builds an AudioProcess from a stream's property list, with a null string for each text property
 * that is missing.
 */
#include "PulseClientProperties.h"

namespace vrell::PulseClientProperties {
namespace {

QString property(const pa_proplist *properties, const char *key)
{
    const char *value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

AudioProcess processOf(const pa_proplist *properties)
{
    AudioProcess process;
    // toInt() gives 0 for a missing or non-numeric id, so 0 stands for an unknown process.
    process.pid = property(properties, PA_PROP_APPLICATION_PROCESS_ID).toInt();
    process.binary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    process.desktopID = property(properties, PA_PROP_APPLICATION_ID);
    // Set by the sound server for clients inside a Flatpak sandbox.
    process.flatpakID = property(properties, "pipewire.access.portal.app_id");
    return process;
}

} // namespace vrell::PulseClientProperties
