#pragma once

#include "Meetings/MeetingPCMChunk.h"

#include <QString>
#include <functional>
#include <mutex>

namespace vrell {

// The fan-out of a meeting's captured chunks: each chunk goes to the audio
// file, then to transcription, under one lock, so both see the chunks of the
// two tracks in one order. The first refusal of either closes it for good:
// later chunks are dropped, and the issue is reported once. Any thread.
class MeetingChunkInbox {
public:
    // True when the chunk was taken.
    using Consumer = std::function<bool(const MeetingPCMChunk &)>;
    // Called on the refusing chunk's thread, inside the lock: must not block.
    using IssueReporter = std::function<void(const QString &)>;

    MeetingChunkInbox(Consumer write, Consumer transcribe, IssueReporter issue);

    void append(const MeetingPCMChunk &chunk);
    // Falls between two chunks.
    void close();
    bool isClosed() const;

private:
    const Consumer m_write;
    const Consumer m_transcribe;
    const IssueReporter m_issue;
    mutable std::mutex m_lock;
    bool m_closed = false;
};

} // namespace vrell
