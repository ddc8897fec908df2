/*
 * Takes audio chunks from any thread and writes them to one file per track on a serial queue.
 * append() checks and admits a chunk under m_lock, then a queued job places it on its track's
 * timeline and writes any silence and the samples. The first failure stops intake, makes later
 * jobs skip their writes and becomes the outcome of finish(). m_lock guards only the admission
 * state; sinks, timelines and m_failure belong to the queue once construction is done. finish()
 * queues behind the admitted chunks, pads and closes the files, and keeps its outcome for later
 * calls.
 */
#include "MeetingAudioWriter.h"

#include "BuildSettings.h"
#include "MeetingCAFSink.h"
#include "PrivateFiles.h"
#include "Support/AppPaths.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace vrell {
namespace {

constexpr std::int64_t sliceFrames = 4096;

MeetingCaptureError failure(const char *text)
{
    return MeetingCaptureError::failed(QString::fromUtf8(text));
}

// A folder refused on the way (a link, a file, another user's) is the
// capture's own refusal; any other failure says the system's reason.
MeetingCaptureError folderFailure(const FileError &error)
{
    if (error.code() == 0 || error.code() == ENOTDIR || error.code() == ELOOP)
        return failure("Could not open a private meeting folder.");
    return MeetingCaptureError::failed(QString::fromLocal8Bit(std::strerror(error.code())));
}

// Makes the folder and the levels above it that are missing, and returns it
// open, owned by the user and set to 0700. Within the state directory every
// level is made and opened from there down through descriptors, none of them
// a link, so a level that is or becomes a link fails the start and leads no
// track outside.
int openPrivateFolder(const QString &directory)
{
    if (directory.isEmpty() || !QDir::isAbsolutePath(directory))
        throw failure("Meeting recordings require a local folder.");
    int descriptor = -1;
    try {
        AppPaths::ensurePrivateDirectory(directory);
        descriptor = AppPaths::openPrivateFolder(directory);
    } catch (const FileError &error) {
        throw folderFailure(error);
    }
    // Checked and changed through the descriptor, not the path, so both act on the very folder
    // that was opened.
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid() || ::fchmod(descriptor, 0700) != 0) {
        ::close(descriptor);
        throw failure("Could not protect the meeting folder.");
    }
    return descriptor;
}

} // namespace

MeetingAudioWriter::MeetingAudioWriter(const QString &directory, MeetingCaptureContext context, ErrorConsumer onError,
                                       SinkFactory sinkFactory)
    : m_context(std::move(context))
    , m_onError(std::move(onError))
    , m_queue(QString::fromUtf8(BuildSettings::applicationIdentifier) + QStringLiteral(".meeting-files"))
{
    if (!sinkFactory)
        sinkFactory = [](int folder, const QString &name) { return std::make_unique<MeetingCAFSink>(folder, name); };
    for (MeetingTrack track : MeetingTracks::all) {
        m_timelines[track] = {};
        m_lastFlush[track] = 0;
    }
    // Needed only while the sinks are created: it is closed on both ways out, so a sink factory
    // must not keep it.
    const int folder = openPrivateFolder(directory);
    try {
        for (MeetingTrack track : MeetingTracks::all) {
            const QString name = MeetingTracks::audioFileName(track);
            m_files[track] = QDir(directory).filePath(name);
            // The factory call is evaluated before m_sinks[track] inserts its entry, so a throw
            // leaves no null sink for the handler to close. The handler closes the earlier sinks
            // itself because the destructor does not run for a constructor that throws.
            m_sinks[track] = sinkFactory(folder, name);
        }
    } catch (...) {
        ::close(folder);
        for (auto &[track, sink] : m_sinks) {
            try {
                sink->close();
            } catch (...) {
                // The creation error is the one to report.
            }
        }
        throw;
    }
    ::close(folder);
}

MeetingAudioWriter::~MeetingAudioWriter()
{
    m_queue.drain();
    // Already empty if finish() has run; otherwise the tracks are closed without padding to a
    // common end.
    for (auto &[track, sink] : m_sinks) {
        try {
            sink->close();
        } catch (...) {
            // Released without finishing: nothing is left to report to.
        }
    }
}

bool MeetingAudioWriter::append(const MeetingPCMChunk &chunk)
{
    // Held until the job is posted, so chunks queue in the order they were admitted and none can
    // slip in behind finish(), which posts under the same lock.
    std::lock_guard lock(m_lock);
    if (!m_accepting || chunk.meetingID != m_context.sessionID)
        return false;
    const auto count = std::int64_t(chunk.samples.size());
    // A chunk holds 1 to 16,000 samples, at most one second. A bad one ends intake for good,
    // whereas a chunk of another session is just declined above.
    const bool valid = chunk.sampleRate == 16000 && count >= 1 && count <= 16000 && std::isfinite(chunk.start)
        && chunk.start >= 0 && std::ranges::all_of(chunk.samples, [](float sample) { return std::isfinite(sample); });
    if (!valid) {
        reject(failure("Invalid meeting audio was refused."));
        return false;
    }
    // The limit is shared by both tracks: 160,000 frames are ten seconds of one track or five of
    // both. With 150,000 pending, 10,000 more still fit, but 16,000 end the recording.
    if (m_pendingFrames + count > maximumPendingFrames) {
        reject(MeetingCaptureError::backpressure());
        return false;
    }
    m_pendingFrames += count;
    m_queue.post([this, chunk, count] {
        if (!m_failure) {
            try {
                write(chunk);
            } catch (...) {
                recordFailure(std::current_exception());
            }
        }
        // Taken only after the write, so append() does not wait for the disk. The frames are given
        // back even when the write failed or was skipped.
        std::lock_guard lock(m_lock);
        m_pendingFrames -= count;
    });
    return true;
}

// Called with m_lock held. The failure is recorded through the queue because recordFailure() takes
// m_lock itself and m_failure may only be touched there; chunks admitted earlier are still written
// first.
void MeetingAudioWriter::reject(const MeetingCaptureError &error)
{
    m_accepting = false;
    m_admissionError = error;
    m_queue.post([this, error] { recordFailure(error); });
}

void MeetingAudioWriter::write(const MeetingPCMChunk &chunk)
{
    const auto sink = m_sinks.find(chunk.track);
    const auto timeline = m_timelines.find(chunk.track);
    if (sink == m_sinks.end() || !sink->second || timeline == m_timelines.end())
        throw failure("The meeting track is unavailable.");
    // With 16,000 frames written, 1,600 samples at 1.5 s target 24,000: 8,000 frames of silence go
    // first and the track ends at 25,600.
    const auto placement = timeline->second.placement(chunk.start, std::int64_t(chunk.samples.size()));
    writeSilence(chunk.track, placement.silenceFrames);
    if (placement.writtenFrames >= 1)
        sink->second->write(std::span(chunk.samples).subspan(std::size_t(placement.droppedFrames)));
    timeline->second.frameCount = placement.frameCount;
    // Silence counts towards the interval too, and a long gap causes one flush, not several.
    if (placement.frameCount - m_lastFlush[chunk.track] >= flushInterval) {
        sink->second->flush();
        m_lastFlush[chunk.track] = placement.frameCount;
    }
}

void MeetingAudioWriter::writeSilence(MeetingTrack track, std::int64_t frames)
{
    static const std::vector<float> silence(std::size_t(sliceFrames), 0.0f);
    // 10,000 frames go out as 4,096, 4,096 and 1,808; zero frames write nothing.
    for (std::int64_t written = 0; written < frames; written += sliceFrames)
        m_sinks.at(track)->write(std::span(silence).first(std::size_t(std::min(sliceFrames, frames - written))));
}

void MeetingAudioWriter::recordFailure(std::exception_ptr error)
{
    // Rethrown to sort by type: a capture error keeps its own message, and anything else gets the
    // general one.
    try {
        std::rethrow_exception(error);
    } catch (const MeetingCaptureError &captureError) {
        recordFailure(captureError);
    } catch (...) {
        recordFailure(failure("Could not write the meeting recording. Check free disk space."));
    }
}

void MeetingAudioWriter::recordFailure(const MeetingCaptureError &error)
{
    // The first failure wins, so the consumer hears of at most one. It is called on the queue,
    // after m_lock is released, so it may call append() without deadlock.
    if (m_failure)
        return;
    m_failure = error;
    {
        std::lock_guard lock(m_lock);
        m_accepting = false;
    }
    if (m_onError)
        m_onError(error);
}

QFuture<MeetingAudioWriter::Result> MeetingAudioWriter::finish(std::optional<double> end)
{
    std::lock_guard lock(m_lock);
    m_accepting = false;
    return m_queue.submit([this, end] { return runFinish(end); });
}

MeetingAudioWriter::Result MeetingAudioWriter::runFinish(std::optional<double> end)
{
    // Only the first call does the work; a different end given later has no effect.
    if (!m_terminalResult) {
        std::optional<MeetingCaptureError> admissionError;
        {
            std::lock_guard lock(m_lock);
            admissionError = m_admissionError;
        }
        if (!m_failure && admissionError) {
            m_failure = admissionError;
        } else if (!m_failure && end) {
            if (!std::isfinite(*end) || *end < 0 || *end > MeetingAudioTimeline::captureLimitSeconds) {
                recordFailure(failure("The meeting end time is invalid."));
            } else {
                // An end of 2.5 s targets 40,000 frames, so a track at 38,400 gets 1,600 of
                // silence. A track already longer is not cut. Without an end, each track keeps its
                // own length.
                const auto target = std::int64_t(std::round(*end * MeetingAudioTimeline::sampleRate));
                try {
                    for (MeetingTrack track : MeetingTracks::all) {
                        auto &timeline = m_timelines[track];
                        const std::int64_t padding = std::max<std::int64_t>(0, target - timeline.frameCount);
                        writeSilence(track, padding);
                        timeline.frameCount += padding;
                    }
                } catch (...) {
                    recordFailure(std::current_exception());
                }
            }
        }
        // Sinks are closed after a failure too, and before m_failure is read below, so an error on
        // closing also turns the outcome into a failure.
        for (auto &[track, sink] : m_sinks) {
            try {
                sink->close();
            } catch (...) {
                recordFailure(std::current_exception());
            }
        }
        m_sinks.clear();
        if (m_failure) {
            m_terminalResult = Outcome(*m_failure);
        } else {
            Result result{m_files, 0, {}};
            std::int64_t longest = 0;
            for (const auto &[track, timeline] : m_timelines) {
                result.frameCounts[track] = timeline.frameCount;
                longest = std::max(longest, timeline.frameCount);
            }
            result.duration = double(longest) / MeetingAudioTimeline::sampleRate;
            m_terminalResult = Outcome(result);
        }
    }
    if (const auto *error = std::get_if<MeetingCaptureError>(&*m_terminalResult))
        throw *error;
    return std::get<Result>(*m_terminalResult);
}

} // namespace vrell
