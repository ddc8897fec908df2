/*
 * Records what other applications play, as one run per tap: starting, stopping, rebuilding and
 * shutting down are jobs on one serial queue, and the mutable state belongs to that queue. Audio
 * takes another path, from the sound server's threads through takeInput() into the mix and from
 * there into the current stream. Waiting for a stream's last chunk happens on the thread pool,
 * which then posts the rest of the work back to the queue. Start and stop raise a generation
 * number, so that delayed jobs can tell that they were overtaken.
 */
#include "SystemAudioTap.h"

#include "DelayedSerialQueue.h"
#include "Platform/PlatformServices.h"
#include "PoolTask.h"
#include "SystemAudioMix.h"
#include "ThreadSanitizer.h"

#include <QPromise>
#include <algorithm>
#include <future>

namespace vrell {
namespace {

// Limits for one player's buffer. At 65,536 frames the byte limit still admits 16 channels of
// floats (65,536 x 16 x 4 = 4 MiB) and refuses 17.
constexpr std::size_t maximumFrames = 65'536;
constexpr std::size_t maximumBytes = 4 * 1024 * 1024;

MeetingCaptureError failure(const char *text)
{
    return MeetingCaptureError::failed(QString::fromUtf8(text));
}

using Streams = std::vector<std::shared_ptr<MeetingCaptureStream>>;

// An equal error that shares no text with `error`.
MeetingCaptureError freshCopy(const MeetingCaptureError &error)
{
    switch (error.kind()) {
    case MeetingCaptureError::Kind::unsupported:
        return MeetingCaptureError::unsupported();
    case MeetingCaptureError::Kind::denied:
        return MeetingCaptureError::denied();
    case MeetingCaptureError::Kind::backpressure:
        return MeetingCaptureError::backpressure();
    case MeetingCaptureError::Kind::cancelled:
        return MeetingCaptureError::cancelled();
    // The one kind that carries a message over; the others are rebuilt from their factories alone.
    case MeetingCaptureError::Kind::failed:
        break;
    }
    return MeetingCaptureError::failed(error.message());
}

// The caller reads the error once Qt's future has handed it over, under a
// lock ThreadSanitizer cannot see: the copy it reads, text and all (the
// standard library shares an error's text between copies), is made
// unrecorded.
void failStart(QPromise<void> &promise, const MeetingCaptureError &error)
{
    {
        const ThreadSanitizer::UnrecordedAccesses handedToTheCaller;
        promise.setException(std::make_exception_ptr(freshCopy(error)));
    }
    // Outside the guard's scope, so that only the making and storing of the copy goes unrecorded.
    promise.finish();
}

} // namespace

// Outlives the tap: queued jobs hold it by shared_ptr, so draining and retries go on after the tap
// is destroyed. The callbacks given to the stream and the recording hold it weakly, because the
// worker owns both and strong references would form a cycle.
class SystemAudioTap::Worker : public std::enable_shared_from_this<Worker> {
public:
    Worker(MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
           MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError,
           std::shared_ptr<SystemAudioOutput> output)
        : m_context(std::move(context))
        , m_onChunk(std::move(onChunk))
        , m_onLevel(std::move(onLevel))
        , m_onError(std::move(onError))
        , m_output(std::move(output))
    {
    }

    QFuture<void> start()
    {
        // QPromise can only be moved, while the std::function that finishes it after draining
        // needs copyable captures; hence the shared pointer.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto future = promise->future();
        m_queue.post([self = shared_from_this(), promise] { self->runStart(promise); });
        return future;
    }

    QFuture<std::vector<MeetingCaptureError>> stop()
    {
        auto promise = std::make_shared<QPromise<std::vector<MeetingCaptureError>>>();
        promise->start();
        auto future = promise->future();
        m_queue.post([self = shared_from_this(), promise] { self->runStop(promise); });
        return future;
    }

    // Returns once the shutdown has begun: it releases the recording and
    // hands the streams to the thread pool, so it must not run after the
    // application (and its pool) are gone. From the queue's own thread it
    // follows the running job.
    void shutDown()
    {
        // A job that waited here for a later job of its own queue would block forever.
        if (m_queue.isCurrentThread()) {
            m_queue.post([self = shared_from_this()] { self->runShutDown(); });
            return;
        }
        auto begun = std::make_shared<std::promise<void>>();
        auto waiting = begun->get_future();
        m_queue.post([self = shared_from_this(), begun] {
            self->runShutDown();
            begun->set_value();
        });
        waiting.wait();
    }

private:
    // Everything below runs on the lifecycle queue.

    void runShutDown()
    {
        // The terminal flag makes later starts fail as cancelled; the new generation makes a
        // rebuild or stream failure already on its way find itself outdated.
        m_wanted = false;
        m_terminal = true;
        ++m_generation;
        Streams streams = std::move(m_draining);
        m_draining.clear();
        if (m_stream)
            streams.insert(streams.begin(), std::exchange(m_stream, nullptr));
        for (const auto &stream : streams)
            stream->closeIntake();
        (void)runOnPool([streams] {
            for (const auto &stream : streams)
                stream->stop().waitForFinished();
        });
        tearDown();
        scheduleCleanupRetry();
    }

    // A tap that has ended answers with cancelled, and one already running succeeds at once
    // without building a second recording.
    void runStart(const std::shared_ptr<QPromise<void>> &promise)
    {
        const auto fail = [&](const MeetingCaptureError &error) { failStart(*promise, error); };
        if (m_terminal)
            return fail(MeetingCaptureError::cancelled());
        if (m_wanted) {
            promise->finish();
            return;
        }
        // A recording that still refuses its release blocks the start, so that no second one is
        // built beside it.
        const auto leftovers = tearDown();
        if (m_chain)
            return fail(leftovers.empty() ? failure("System audio cleanup is still pending.") : leftovers.front());
        // Raised before buildChain(), which copies the number into the stream's error callback.
        ++m_generation;
        m_wanted = true;
        try {
            buildChain();
            promise->finish();
            return;
        } catch (const MeetingCaptureError &error) {
            m_wanted = false;
            m_terminal = true;
            tearDown();
            scheduleCleanupRetry();
            // buildChain() sets m_stream before it asks for the recording, so a refused recording
            // leaves a stream to drain. If the stream itself could not be made, this is null, and
            // the failure is delivered without a drain.
            auto halfBuilt = std::exchange(m_stream, nullptr);
            if (halfBuilt)
                m_draining.push_back(halfBuilt);
            // The start fails only once the half-built stream has drained.
            afterDraining(halfBuilt ? Streams{halfBuilt} : Streams{},
                          [self = shared_from_this(), halfBuilt, promise, error] {
                              self->forget({halfBuilt});
                              failStart(*promise, error);
                          });
        }
    }

    // Waits for the streams left by earlier rebuilds as well as the current one. The errors are
    // those of this one release attempt; what later retries run into is not reported.
    void runStop(const std::shared_ptr<QPromise<std::vector<MeetingCaptureError>>> &promise)
    {
        m_wanted = false;
        m_terminal = true;
        ++m_generation;
        // Comes before m_stream is moved away, because tearDown() closes the intake through that
        // pointer.
        auto errors = tearDown();
        if (m_stream)
            m_draining.push_back(std::exchange(m_stream, nullptr));
        scheduleCleanupRetry();
        const Streams snapshot = m_draining;
        afterDraining(snapshot, [self = shared_from_this(), snapshot, promise, errors] {
            self->forget(snapshot);
            promise->addResult(errors);
            promise->finish();
        });
    }

    // Waits for each stream's last chunk off the queue, then runs `then` on it.
    void afterDraining(Streams streams, std::function<void()> then)
    {
        (void)runOnPool([self = shared_from_this(), streams, then] {
            // An empty list still goes through the pool and the queue, so `then` never runs inside
            // the job that asked for it.
            for (const auto &stream : streams)
                if (stream)
                    stream->stop().waitForFinished();
            self->m_queue.post(then);
        });
    }

    void forget(const Streams &streams)
    {
        std::erase_if(m_draining, [&](const auto &stream) { return std::ranges::count(streams, stream) > 0; });
    }

    // Works from the far end backwards: the stream, the mix that feeds it, then the recording that
    // feeds the mix. The audio callbacks own the stream and the mix, so a late buffer still finds
    // both alive after the members have moved on. Throws MeetingCaptureError when the recording
    // cannot be built.
    void buildChain()
    {
        auto stream = std::make_shared<MeetingCaptureStream>(
            m_context, MeetingTrack::others, m_onChunk, m_onLevel,
            [weak = weak_from_this(), generation = m_generation](const MeetingCaptureError &error) {
                // A rebuild keeps the generation, so a failure of the stream it replaced still
                // ends the run.
                if (auto self = weak.lock())
                    self->streamFailed(error, generation);
            });
        m_stream = stream;
        // The players' buffers and ends arrive one at a time from the sound
        // server's threads; the mix is touched elsewhere only once the chain
        // is released.
        auto mix = std::make_shared<SystemAudioMix>(
            [stream](const CapturedAudio &buffer, HostTime hostTime) { stream->submit(buffer, hostTime); });
        m_mix = mix;
        try {
            m_chain = m_output->build({
                [stream, mix](SystemAudioPlayer player, const CapturedAudio &buffer, HostTime hostTime) {
                    takeInput(*stream, *mix, player, buffer, hostTime);
                },
                [mix](SystemAudioPlayer player) { mix->end(player); },
                [weak = weak_from_this()] {
                    // Only posts, because m_wanted and m_rebuildQueued may be read on the queue
                    // alone.
                    if (auto self = weak.lock())
                        self->m_queue.post([self] { self->scheduleRebuild(); });
                },
            });
        } catch (const SystemAudioError &error) {
            // runStart() and rebuild() catch only MeetingCaptureError, so errors of the platform's
            // output are converted here.
            throw MeetingCaptureError::failed(error.text());
        } catch (const std::exception &error) {
            throw MeetingCaptureError::failed(QString::fromUtf8(error.what()));
        }
    }

    // On the sound server's thread: checks one player's buffer and mixes it in.
    static void takeInput(MeetingCaptureStream &stream, SystemAudioMix &mix, SystemAudioPlayer player,
                          const CapturedAudio &buffer, HostTime hostTime)
    {
        // The mix places buffers by capture time; without one there is no position for this
        // buffer.
        if (hostTime == 0) {
            stream.fail(failure("System audio did not provide a valid capture clock."));
            return;
        }
        const std::size_t frames = buffer.frames();
        if (frames == 0)
            return;
        // At 48,000 Hz a buffer of 48,000 frames just passes and 48,001 is over one second. A rate
        // of zero makes the quotient infinite, so it is refused here too.
        if (frames > maximumFrames || double(frames) / buffer.sampleRate > 1.0
            || buffer.interleaved.size() * sizeof(float) > maximumBytes) {
            stream.fail(failure("System audio buffer exceeded its safety limit."));
            return;
        }
        // 480 frames of two channels must bring exactly 960 samples. The size is checked first, so
        // a buffer that does not add up never reaches the mix.
        if (buffer.interleaved.size() != frames * std::size_t(buffer.channels) || !mix.add(player, buffer, hostTime))
            stream.fail(failure("System audio buffer format changed."));
    }

    // Tries the release once and may be called repeatedly. A refused release keeps m_chain for the
    // next try, and the mix with it, since buffers may still arrive. m_stream stays set; the
    // callers decide when it drains.
    std::vector<MeetingCaptureError> tearDown()
    {
        std::vector<MeetingCaptureError> errors;
        if (m_chain) {
            if (const auto error = m_chain->release())
                errors.push_back(MeetingCaptureError::failed(*error));
            else
                m_chain.reset();
        }
        // No player's buffer comes after a release: what the mix still holds
        // goes out before the intake closes.
        if (!m_chain && m_mix)
            std::exchange(m_mix, nullptr)->flush();
        if (m_stream)
            m_stream->closeIntake();
        return errors;
    }

    // Queues at most one retry at a time. The pauses run 250, 500, 1,000 ms and so on to 16,000,
    // then stay at 30,000; nothing sets them back.
    void scheduleCleanupRetry()
    {
        if (!m_chain || m_retryQueued)
            return;
        m_retryQueued = true;
        const auto delay = m_retryDelay;
        m_retryDelay = std::min(2 * m_retryDelay, longestRetryDelay);
        m_queue.post(
            [self = shared_from_this()] {
                self->m_retryQueued = false;
                // A retry must not release the recording of a run that is wanted.
                if (self->m_wanted)
                    return;
                // Once the release succeeds m_chain is null, and the call after this one ends the
                // loop.
                self->tearDown();
                self->scheduleCleanupRetry();
            },
            delay);
    }

    // Gathers a burst of losses into one rebuild: losses at 0 and 150 ms lead to a single one at
    // 200 ms, as later losses do not restart the wait.
    void scheduleRebuild()
    {
        if (!m_wanted || m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        m_queue.post([self = shared_from_this(), generation = m_generation] { self->rebuild(generation); },
                     rebuildDebounce);
    }

    void rebuild(std::uint64_t generation)
    {
        // Cleared before the checks, so that an outdated rebuild does not block the next loss from
        // queueing one.
        m_rebuildQueued = false;
        if (!m_wanted || m_generation != generation)
            return;
        const auto errors = tearDown();
        auto old = std::exchange(m_stream, nullptr);
        if (old)
            m_draining.push_back(old);
        // A refused release ends the run. The drain below still takes place to forget the old
        // stream, and its job then stops at the m_wanted check.
        if (!errors.empty()) {
            m_wanted = false;
            m_terminal = true;
            m_onError(errors.front());
            scheduleCleanupRetry();
        }
        // The new chain starts only after the old stream's last chunk.
        afterDraining(old ? Streams{old} : Streams{}, [self = shared_from_this(), old, generation] {
            self->forget({old});
            // Checked again because a stop may have run while the old stream drained.
            if (!self->m_wanted || self->m_generation != generation)
                return;
            try {
                self->buildChain();
            } catch (const MeetingCaptureError &error) {
                self->m_wanted = false;
                self->m_terminal = true;
                self->tearDown();
                self->m_onError(error);
                self->scheduleCleanupRetry();
            }
        });
    }

    // On the failed stream's queue.
    void streamFailed(const MeetingCaptureError &error, std::uint64_t generation)
    {
        // Reports straight from the stream's queue, but leaves the state to a job on the lifecycle
        // queue. That job does nothing if a stop has come first.
        m_onError(error);
        m_queue.post([self = shared_from_this(), generation] {
            if (!self->m_wanted || self->m_generation != generation)
                return;
            // The failed stream stays in m_stream until a stop or the shutdown drains it.
            self->m_wanted = false;
            self->m_terminal = true;
            self->tearDown();
            self->scheduleCleanupRetry();
        });
    }

    const MeetingCaptureContext m_context;
    const MeetingCaptureStream::ChunkConsumer m_onChunk;
    const MeetingCaptureStream::LevelConsumer m_onLevel;
    const MeetingCaptureStream::ErrorConsumer m_onError;
    const std::shared_ptr<SystemAudioOutput> m_output;

    // Set while a recording exists, including one that has refused its release.
    std::unique_ptr<SystemAudioChain> m_chain;
    std::shared_ptr<MeetingCaptureStream> m_stream;
    std::shared_ptr<SystemAudioMix> m_mix;
    bool m_wanted = false;
    // Once set it is never cleared, which is what limits a tap to one run.
    bool m_terminal = false;
    // Streams with closed intake whose last chunk is still awaited; never holds null.
    Streams m_draining;
    std::uint64_t m_generation = 0;
    bool m_rebuildQueued = false;
    bool m_retryQueued = false;
    std::chrono::milliseconds m_retryDelay = firstRetryDelay;

    // Declared last: it stops before the state above goes.
    DelayedSerialQueue m_queue;
};

SystemAudioTap::SystemAudioTap(MeetingCaptureContext context, MeetingCaptureStream::ChunkConsumer onChunk,
                               MeetingCaptureStream::LevelConsumer onLevel, MeetingCaptureStream::ErrorConsumer onError,
                               std::shared_ptr<SystemAudioOutput> output)
    : m_worker(std::make_shared<Worker>(std::move(context), std::move(onChunk), std::move(onLevel), std::move(onError),
                                        output ? std::move(output)
                                               : std::shared_ptr(PlatformServices::makeSystemAudioOutput())))
{
}

SystemAudioTap::~SystemAudioTap()
{
    m_worker->shutDown();
}

QFuture<void> SystemAudioTap::start()
{
    return m_worker->start();
}

QFuture<std::vector<MeetingCaptureError>> SystemAudioTap::stop()
{
    return m_worker->stop();
}

} // namespace vrell
