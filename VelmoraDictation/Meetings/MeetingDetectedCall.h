#pragma once

#include "MeetingApp.h"

#include <QHashFunctions>
#include <QUuid>
#include <cstdint>

namespace vrell {

// One call the detection core declared. The triple is the call's identity:
// calls from another epoch, or later calls of the same application, never
// compare equal, so a declined or ended call never hides a later one.
struct MeetingDetectedCall {
    QUuid epoch;
    std::uint64_t sequence = 0;
    MeetingApp app;

    friend bool operator==(const MeetingDetectedCall &, const MeetingDetectedCall &) = default;
};

inline size_t qHash(const MeetingDetectedCall &call, size_t seed = 0)
{
    return qHashMulti(seed, call.epoch, quint64(call.sequence), call.app);
}

} // namespace vrell
