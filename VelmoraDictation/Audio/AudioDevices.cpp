/*
 * Reads the sound server's sources afresh on each call and reduces them to usable microphones.
 * Both lookups search that filtered list, so a monitor or unnamed source gets no id, even when it
 * is the server's default.
 */
#include "AudioDevices.h"

#include "Platform/AudioInput.h"

#include <algorithm>

namespace vrell {

AudioDevices::AudioDevices(AudioInput &input)
    : m_input(input)
{
}

std::vector<AudioInputDevice> AudioDevices::inputDevices() const
{
    std::vector<AudioInputDevice> devices;
    const auto sources = m_input.sources();
    if (!sources)
        return devices;
    for (const auto &source : *sources) {
        // The name becomes the uid that deviceID() matches on, so a source without one could not
        // be found again.
        if (source.isMonitor || source.channels < 1 || source.name.isEmpty() || source.description.isEmpty())
            continue;
        devices.push_back({source.index, source.name, source.description});
    }
    return devices;
}

std::optional<std::uint32_t> AudioDevices::defaultInputID() const
{
    const auto name = m_input.defaultSourceName();
    if (!name)
        return std::nullopt;
    return deviceID(*name);
}

std::optional<std::uint32_t> AudioDevices::deviceID(const QString &uid) const
{
    const auto devices = inputDevices();
    const auto found = std::ranges::find(devices, uid, &AudioInputDevice::uid);
    if (found == devices.end())
        return std::nullopt;
    return found->id;
}

} // namespace vrell
