#pragma once

#include "Meetings/MeetingPCMChunk.h"

#include <QString>
#include <functional>
#include <mutex>

namespace vrell {

// The fan-out of a meeting's captured chunks: each chunk goes to the audio
// file, then to transcription, under one lock, so both see the chunks of the
// two tracks in one order. A refusal of the file closes it for good: later
// chunks are dropped, and the issue is reported once. Transcription that
// cannot take a chunk skips it and says so itself; the recording goes on,
// and the skipped audio is transcribed from it at the end. Any thread.
class MeetingChunkInbox {
public:
    // True when the chunk was taken.
    using Writer = std::function<bool(const MeetingPCMChunk &)>;
    using Transcriber = std::function<void(const MeetingPCMChunk &)>;
    // Called on the refusing chunk's thread, inside the lock: must not block.
    using IssueReporter = std::function<void(const QString &)>;

    MeetingChunkInbox(Writer write, Transcriber transcribe, IssueReporter issue);

    void append(const MeetingPCMChunk &chunk);
    // Falls between two chunks.
    void close();
    bool isClosed() const;

private:
    const Writer m_write;
    const Transcriber m_transcribe;
    const IssueReporter m_issue;
    mutable std::mutex m_lock;
    bool m_closed = false;
};

} // namespace vrell
