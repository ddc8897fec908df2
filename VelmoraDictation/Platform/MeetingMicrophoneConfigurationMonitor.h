#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace vrell {

// The input device a meeting microphone run opened, and its format.
struct MeetingMicrophoneConfiguration {
    QString device;
    double sampleRate = 0;
    int channels = 0;

    friend bool operator==(const MeetingMicrophoneConfiguration &, const MeetingMicrophoneConfiguration &) = default;
};

// Decides what a dropped or changed microphone means for a meeting: a device
// that changed ends the track, one that stopped unchanged is restarted, but
// at most three times in any five seconds.
class MeetingMicrophoneConfigurationMonitor {
public:
    static constexpr int restartLimit = 3;
    static constexpr double restartWindow = 5.0;

    explicit MeetingMicrophoneConfigurationMonitor(MeetingMicrophoneConfiguration expected);

    // `now` in monotonic seconds; `restart` starts the device again and says
    // whether it runs. Throws MeetingMicrophoneError with the text to show.
    void changed(const std::optional<MeetingMicrophoneConfiguration> &current, bool isRunning,
                 const std::function<bool()> &restart, double now);

private:
    MeetingMicrophoneConfiguration m_expected;
    std::deque<double> m_restarts;
};

} // namespace vrell
