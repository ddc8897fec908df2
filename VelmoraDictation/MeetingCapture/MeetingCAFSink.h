#pragma once

#include "MeetingAudioSink.h"

#include <QString>

typedef struct sf_private_tag SNDFILE;

namespace vrell {

// A Core Audio Format file of 16 kHz mono 32-bit little-endian float samples,
// created exclusively (mode 0600, never over a file or through a link) in an
// open folder. The descriptor stays ours so that flush can sync it to disk.
class MeetingCAFSink final : public MeetingAudioSink {
public:
    // Throws MeetingCaptureError.
    MeetingCAFSink(int directoryDescriptor, const QString &fileName);
    ~MeetingCAFSink() override;

    MeetingCAFSink(const MeetingCAFSink &) = delete;
    MeetingCAFSink &operator=(const MeetingCAFSink &) = delete;

    void write(std::span<const float> samples) override;
    void flush() override;
    void close() override;

private:
    SNDFILE *m_file = nullptr;
    int m_descriptor = -1;
};

} // namespace vrell
