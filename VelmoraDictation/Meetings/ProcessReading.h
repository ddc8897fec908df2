#pragma once

#include <QString>
#include <cstdint>

namespace vrell {

// One process using audio, named by the catalogue identifier it matched (or
// by its own identifier when it matched none).
struct ProcessReading {
    QString bundleID;
    std::int32_t pid = 0;
    bool input = false;
    bool output = false;

    friend bool operator==(const ProcessReading &, const ProcessReading &) = default;
};

} // namespace vrell
