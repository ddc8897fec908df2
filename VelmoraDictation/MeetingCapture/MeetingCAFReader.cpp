/*
 * Reads a range of samples from a track file through libsndfile, on a descriptor it opens itself;
 * each failure becomes the same capture error.
 */
#include "MeetingCAFReader.h"

#include "MeetingCaptureError.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <memory>

namespace vrell::MeetingCAFReader {
namespace {

MeetingCaptureError unreadable()
{
    return MeetingCaptureError::failed(QStringLiteral("The meeting recording could not be read."));
}

} // namespace

std::vector<float> read(const QString &path, std::int64_t first, std::int64_t count)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        throw unreadable();
    // Closed after the library let go of it, however the read ends.
    const std::unique_ptr<const int, void (*)(const int *)> descriptorGuard(&descriptor,
                                                                            [](const int *open) { ::close(*open); });
    SF_INFO info{};
    // SF_FALSE leaves the descriptor open when the library closes the file, so only the guard
    // above closes it.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> file(sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE),
                                                            sf_close);
    if (!file)
        throw unreadable();
    if (info.samplerate != 16000 || info.channels != 1 || first < 0 || count < 0)
        throw unreadable();
    // Starting at or past the end is an empty result, not an error.
    if (first >= info.frames)
        return {};
    if (sf_seek(file.get(), sf_count_t(first), SEEK_SET) != sf_count_t(first))
        throw unreadable();
    // From a file of 20,000 frames, 8,000 requested at 16,000 give 4,000. The clamp also keeps a
    // huge count from allocating more than the file holds.
    std::vector<float> samples(std::size_t(std::min<std::int64_t>(count, info.frames - first)));
    const sf_count_t got = sf_readf_float(file.get(), samples.data(), sf_count_t(samples.size()));
    if (got < 0)
        throw unreadable();
    // A read that stops early must not leave trailing zeros that look like audio.
    samples.resize(std::size_t(got));
    return samples;
}

} // namespace vrell::MeetingCAFReader
