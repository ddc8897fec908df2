/*
 * Admits audio chunks into per-track queues and hands them out again in turn. append() tests in a
 * fixed order: intake and meeting, validity, whether the track is still skipping, then room; only
 * a chunk that passes them all moves the track's end time and sample count. pop() gives the room
 * back, and a skipping track recovers once its queue is empty. Queues, counts, skipped stretches
 * and the pending issue share one lock, which append() already holds when it calls isInvalid(),
 * refuse() and skip(), so these must not take it again.
 */
#include "MeetingSpeechInbox.h"

#include <algorithm>
#include <cmath>

namespace vrell {
namespace {

// A chunk may start up to one and a half sample periods before the end of
// the previous one of its track (rounding of capture times).
constexpr double overlapTolerance = 1.5 / MeetingSpeechInbox::sampleRate;
constexpr qsizetype smallestChunkCeiling = 4096;

} // namespace

MeetingSpeechInbox::MeetingSpeechInbox(QUuid sessionID, const MeetingPipelineConfiguration &configuration)
    : m_sessionID(sessionID)
    , m_configuration(configuration)
{
}

QString MeetingSpeechInbox::invalidAudioIssue()
{
    return QStringLiteral("Invalid or out-of-order meeting audio was skipped. The transcript may have a gap.");
}

QString MeetingSpeechInbox::backlogIssue()
{
    return QStringLiteral("Meeting transcription could not keep up. Some speech was skipped; the recording remains "
                          "available until processing finishes.");
}

long long MeetingSpeechInbox::sampleBudget() const
{
    // The setting is held between 1 and 300 seconds: 20 gives 320000 samples, 0.2 gives 16000 and
    // 1000 gives 4800000.
    const double seconds = m_configuration.maximumQueuedSecondsPerTrack;
    // NaN fails the comparison and gets one second.
    const long long budget = seconds >= 1 ? (long long)(sampleRate * std::min(seconds, 300.0)) : (long long)sampleRate;
    return std::max<long long>(budget, smallestChunkCeiling);
}

qsizetype MeetingSpeechInbox::chunkLimit() const
{
    return std::max(m_configuration.maximumQueuedChunksPerTrack, 1);
}

bool MeetingSpeechInbox::isInvalid(const MeetingPCMChunk &chunk) const
{
    const double count = double(chunk.samples.size());
    const qsizetype ceiling = std::max<qsizetype>(m_configuration.maximumChunkSamples, smallestChunkCeiling);
    if (chunk.sampleRate != sampleRate || !std::isfinite(chunk.start) || chunk.start < 0 || chunk.samples.empty()
        || qsizetype(chunk.samples.size()) > ceiling)
        return true;
    if (!std::all_of(chunk.samples.begin(), chunk.samples.end(), [](float sample) { return std::isfinite(sample); }))
        return true;
    if (!std::isfinite(chunk.start + count / sampleRate))
        return true;
    // Only accepted chunks set this end, so a gap is fine but a step back is not: after an end of
    // 2.0, a start of 1.99995 passes and 1.9998 fails.
    const std::optional<double> &previousEnd = m_lastAcceptedEnd[slot(chunk.track)];
    return previousEnd && *previousEnd > chunk.start + overlapTolerance;
}

bool MeetingSpeechInbox::refuse(const QString &issue)
{
    m_issue = issue;
    signal();
    return false;
}

bool MeetingSpeechInbox::append(const MeetingPCMChunk &chunk)
{
    std::lock_guard lock(m_lock);
    if (!m_accepting || chunk.meetingID != m_sessionID)
        return false;
    if (isInvalid(chunk))
        return refuse(invalidAudioIssue());
    const std::size_t track = slot(chunk.track);
    const long long count = (long long)chunk.samples.size();
    // A skipping track takes audio again once everything it queued is taken.
    if (m_skipping[track] && !m_queues[track].empty()) {
        skip(chunk);
        return false;
    }
    m_skipping[track] = false;
    // A chunk that exactly fills the sample budget still fits, but the queue must be below its
    // chunk limit: with a limit of 8, a ninth waiting chunk is turned away.
    if (m_sampleCounts[track] + count > sampleBudget() || qsizetype(m_queues[track].size()) >= chunkLimit()) {
        m_skipping[track] = true;
        skip(chunk);
        if (m_skipToldOnce)
            return false;
        return refuse(backlogIssue());
    }
    m_queues[track].push_back(chunk);
    m_sampleCounts[track] += count;
    m_lastAcceptedEnd[track] = chunk.start + double(count) / sampleRate;
    signal();
    return true;
}

void MeetingSpeechInbox::skip(const MeetingPCMChunk &chunk)
{
    const double end = chunk.start + double(chunk.samples.size()) / sampleRate;
    // Stretches of both tracks can interleave, so the search runs from the back to this track's
    // latest one. If that ends at 12.0, a chunk from 12.0 to 12.5 extends it, while one starting
    // at 13.0 opens a new stretch.
    const auto latest = std::find_if(m_skipped.rbegin(), m_skipped.rend(),
                                     [&](const MeetingSkippedAudio &stretch) { return stretch.track == chunk.track; });
    if (latest != m_skipped.rend() && chunk.start <= latest->end + overlapTolerance) {
        latest->end = std::max(latest->end, end);
        return;
    }
    m_skipped.push_back({chunk.track, chunk.start, end});
}

std::optional<MeetingPCMChunk> MeetingSpeechInbox::pop()
{
    std::lock_guard lock(m_lock);
    const MeetingTrack preferred = m_nextTrack;
    const MeetingTrack fallback = preferred == MeetingTrack::you ? MeetingTrack::others : MeetingTrack::you;
    const MeetingTrack chosen = m_queues[slot(preferred)].empty() ? fallback : preferred;
    std::deque<MeetingPCMChunk> &queue = m_queues[slot(chosen)];
    if (queue.empty())
        return std::nullopt;
    MeetingPCMChunk chunk = std::move(queue.front());
    queue.pop_front();
    m_sampleCounts[slot(chosen)] -= (long long)chunk.samples.size();
    // The turn passes to the track not just served, even after a fallback, so a busy track cannot
    // starve the other.
    m_nextTrack = chosen == MeetingTrack::you ? MeetingTrack::others : MeetingTrack::you;
    return chunk;
}

bool MeetingSpeechInbox::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return std::all_of(m_queues.begin(), m_queues.end(), [](const auto &queue) { return queue.empty(); });
}

void MeetingSpeechInbox::cancel()
{
    {
        std::lock_guard lock(m_lock);
        m_accepting = false;
        m_queues = {};
        m_sampleCounts = {0, 0};
        m_skipped.clear();
        m_issue.reset();
    }
    finishSignals();
}

// Queued chunks and the signal stream stay as they are, so pop() can still work off what was
// admitted.
void MeetingSpeechInbox::closeIntake()
{
    std::lock_guard lock(m_lock);
    m_accepting = false;
}

std::optional<QString> MeetingSpeechInbox::takeIssue()
{
    std::lock_guard lock(m_lock);
    // Only taking the backlog warning counts as telling it. If an invalid-audio issue replaces it
    // first, the next overflow may raise it again.
    if (m_issue == backlogIssue())
        m_skipToldOnce = true;
    return std::exchange(m_issue, std::nullopt);
}

std::vector<MeetingSkippedAudio> MeetingSpeechInbox::takeSkipped()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_skipped, {});
}

void MeetingSpeechInbox::signal() const
{
    m_signals.send(true);
}

void MeetingSpeechInbox::finishSignals() const
{
    m_signals.close();
}

QCoro::Task<bool> MeetingSpeechInbox::nextSignal() const
{
    // One signal can stand for several chunks, so the caller has to pop until the queues are empty
    // rather than once per signal.
    QCoro::Task<std::optional<bool>> waiting = m_signals.next();
    const std::optional<bool> signalled = co_await waiting;
    co_return signalled.has_value();
}

} // namespace vrell
