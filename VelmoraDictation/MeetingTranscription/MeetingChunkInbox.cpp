/*
 * Hands each captured chunk to the writer and then to the transcriber under one mutex, until
 * close() or a refused write shuts the way for good.
 */
#include "MeetingChunkInbox.h"

namespace vrell {

MeetingChunkInbox::MeetingChunkInbox(Writer write, Transcriber transcribe, IssueReporter issue)
    : m_write(std::move(write))
    , m_transcribe(std::move(transcribe))
    , m_issue(std::move(issue))
{
}

void MeetingChunkInbox::append(const MeetingPCMChunk &chunk)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return;
    if (!m_write(chunk)) {
        // Stays set, so later calls return before the writer and the issue cannot be reported
        // twice.
        m_closed = true;
        m_issue(QStringLiteral("Meeting audio could not be saved. Capture stopped."));
        return;
    }
    m_transcribe(chunk);
}

void MeetingChunkInbox::close()
{
    std::lock_guard guard(m_lock);
    m_closed = true;
}

bool MeetingChunkInbox::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

} // namespace vrell
