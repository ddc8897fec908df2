#include "MeetingCAFSink.h"

#include "MeetingCaptureError.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vrell {
namespace {

constexpr std::size_t sliceFrames = 4096;

MeetingCaptureError failure(const char *text)
{
    return MeetingCaptureError::failed(QString::fromUtf8(text));
}

} // namespace

MeetingCAFSink::MeetingCAFSink(int directoryDescriptor, const QString &fileName)
{
    m_descriptor = ::openat(directoryDescriptor, fileName.toUtf8().constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        throw failure("Could not create a private meeting audio file.");
    if (::fchmod(m_descriptor, 0600) != 0) {
        ::close(m_descriptor);
        throw failure("Could not protect the meeting audio file.");
    }
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    m_file = sf_open_fd(m_descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!m_file) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        ::close(m_descriptor);
        throw MeetingCaptureError::failed(reason);
    }
}

MeetingCAFSink::~MeetingCAFSink()
{
    try {
        close();
    } catch (const MeetingCaptureError &) {
        // Released without finishing: nothing is left to report to.
    }
}

void MeetingCAFSink::write(std::span<const float> samples)
{
    if (!m_file)
        throw failure("The meeting audio file is closed.");
    for (std::size_t offset = 0; offset < samples.size(); offset += sliceFrames) {
        const auto count = sf_count_t(std::min(sliceFrames, samples.size() - offset));
        // The file's own failure (a full disk, above all) is not a capture
        // error: the writer puts it in words the user can act on.
        if (sf_writef_float(m_file, samples.data() + offset, count) != count)
            throw std::runtime_error(sf_strerror(m_file));
    }
}

void MeetingCAFSink::flush()
{
    if (m_descriptor < 0)
        return;
    // The header's data size is rewritten first, so a crash after this sync
    // leaves a file readable up to here.
    if (m_file)
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (::fsync(m_descriptor) != 0)
        throw failure("Could not flush the meeting recording to disk.");
}

void MeetingCAFSink::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_descriptor < 0)
        return;
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    const bool synced = ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!synced || !closed)
        throw failure("Could not finish saving the meeting recording.");
}

} // namespace vrell
