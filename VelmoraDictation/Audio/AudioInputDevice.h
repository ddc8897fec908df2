#pragma once

#include <QString>
#include <cstdint>

namespace vrell {

// A microphone the user can choose. `uid` is what the "microphoneUID" setting
// stores; on Linux it is the sound server's source name.
struct AudioInputDevice {
    std::uint32_t id = 0;
    QString uid;
    QString name;

    bool operator==(const AudioInputDevice &) const = default;
};

} // namespace vrell
