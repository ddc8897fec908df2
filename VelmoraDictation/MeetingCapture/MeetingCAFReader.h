#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace vrell::MeetingCAFReader {

// Up to `count` samples of a finished track file, from sample `first` on;
// fewer (none past its end) where the file ends. Opens nothing through a
// symbolic link. Throws MeetingCaptureError when the file cannot be read or
// is not a 16 kHz mono track.
std::vector<float> read(const QString &path, std::int64_t first, std::int64_t count);

} // namespace vrell::MeetingCAFReader
