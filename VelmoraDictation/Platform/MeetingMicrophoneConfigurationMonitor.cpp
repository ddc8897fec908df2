/*
 * Judges each reported change of the microphone in a fixed order: a different or absent device
 * throws, a running one needs nothing, and a stopped one is restarted within the limit.
 */
#include "MeetingMicrophoneConfigurationMonitor.h"

#include "MeetingMicrophoneBackend.h"

namespace vrell {

MeetingMicrophoneConfigurationMonitor::MeetingMicrophoneConfigurationMonitor(MeetingMicrophoneConfiguration expected)
    : m_expected(std::move(expected))
{
}

void MeetingMicrophoneConfigurationMonitor::changed(const std::optional<MeetingMicrophoneConfiguration> &current,
                                                    bool isRunning, const std::function<bool()> &restart, double now)
{
    if (!current || *current != m_expected)
        throw MeetingMicrophoneError(
            QStringLiteral("The meeting microphone changed. Choose a microphone and start notes again."));
    if (isRunning)
        return;
    // With restarts at 0, 1 and 2 seconds, a stop at 4 throws, while one at 5 drops the first and
    // may restart.
    while (!m_restarts.empty() && now - m_restarts.front() >= restartWindow)
        m_restarts.pop_front();
    if (int(m_restarts.size()) >= restartLimit)
        throw MeetingMicrophoneError(QStringLiteral(
            "The meeting microphone keeps disconnecting. Check the input device and start notes again."));
    // Recorded before the attempt, so a failed restart counts too.
    m_restarts.push_back(now);
    if (!restart())
        throw MeetingMicrophoneError(
            QStringLiteral("The meeting microphone could not resume. Check the input device and start notes again."));
}

} // namespace vrell
