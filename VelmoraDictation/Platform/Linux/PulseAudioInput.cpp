/*
 * Lists the server's recording sources, and records one of them as mono 32-bit float samples at 16
 * kHz. Queries block the caller on a connection that ends with the call. Opening a capture
 * resolves the source's index to a name, connects a stream to it and waits until that is ready, or
 * throws. From then on the loop's thread reads the fragments, times them by the frame clock and
 * passes them to the handler, until the stream object is destroyed.
 */
#include "PulseAudioInput.h"

#include "Platform/FrameClock.h"
#include "PulseConnection.h"
#include "PulseRecordStream.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace vrell {
namespace {

// Both the stream's format and the frame clock take this rate; they must agree for frame counts to
// give correct times.
constexpr std::uint32_t targetRate = 16000;
// About the length of a 4096-frame buffer at 48 kHz, so chunks come at the
// pace a microphone tap usually has.
constexpr pa_usec_t fragmentLength = 85'000;

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SourceListing {
    PulseLoop *loop;
    std::vector<AudioSourceInfo> sources;
    bool failed = false;
};

class PulseCaptureStream final : public AudioInputStream {
public:
    // Blocks until the server has accepted the stream, and throws AudioInputError otherwise.
    PulseCaptureStream(std::uint32_t sourceIndex, AudioInput::ChunkHandler handler)
        : m_handler(std::move(handler))
        , m_clock(targetRate)
    {
        if (!m_connection.ready())
            throw AudioInputError(AudioInputError::Kind::NoInput, m_connection.lastError(),
                                  QString::fromUtf8(pa_strerror(m_connection.lastError())));
        // Waiting gives this lock up, so callbacks can run meanwhile. When something below throws,
        // the local lock is released before m_connection is destroyed, whose destructor takes the
        // same non-recursive lock.
        PulseConnection::Lock lock(m_connection);
        const QString sourceName = nameOfSource(sourceIndex);
        if (sourceName.isEmpty())
            throw AudioInputError(AudioInputError::Kind::NoInput, 0, QStringLiteral("The source is gone."));

        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, targetRate, 1};
        m_stream = pa_stream_new(m_connection.context(), "Microphone", &sampleFormat, nullptr);
        if (!m_stream)
            fail(AudioInputError::Kind::FormatUnavailable);
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::stateChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::readable, this);

        // At 16,000 frames a second and 4 bytes a frame, 85 ms make 1360 frames, so fragsize is
        // 5440 bytes. A maxlength of -1 leaves the buffer's limit to the server.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentLength, &sampleFormat));
        // The first flag lets the server adjust the source's latency to fragsize; the second keeps
        // the stream from being moved to a source the caller did not choose.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, sourceName.toUtf8().constData(), &attributes, flags) < 0)
            fail(AudioInputError::Kind::SelectionFailed);
        // The state is tested before each wait, with the lock held, so a change that came earlier
        // is not missed and an unrelated signal does no harm.
        for (;;) {
            const auto state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                fail(AudioInputError::Kind::StreamFailed);
            m_connection.loop()->wait();
        }
    }

    // The handler and clock are destroyed before the connection stops its thread, so the callbacks
    // must be detached first. Taking the lock also waits out a callback in progress, which is why
    // this must not run on the loop's thread.
    ~PulseCaptureStream() override
    {
        PulseConnection::Lock lock(m_connection);
        releaseStream();
    }

private:
    // With the loop locked.
    void releaseStream()
    {
        if (!m_stream)
            return;
        // Callbacks go first, because disconnecting changes the stream's state and would call back
        // into an object being torn down.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // With the loop locked; a throwing constructor runs no destructor.
    [[noreturn]] void fail(AudioInputError::Kind kind)
    {
        // Read before the release, whose own libpulse calls could replace the error.
        const int status = m_connection.lastError();
        releaseStream();
        throw AudioInputError(kind, status, QString::fromUtf8(pa_strerror(status)));
    }

    QString nameOfSource(std::uint32_t index)
    {
        struct Lookup {
            PulseLoop *loop;
            QString name;
        } lookup{m_connection.loop(), {}};
        // The callback writes to a local through its data pointer, which holds because await
        // returns only once the operation is over. A missing source, or one without a rate or
        // channels, leaves the name empty.
        m_connection.await(pa_context_get_source_info_by_index(
            m_connection.context(), index,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *lookup = static_cast<Lookup *>(data);
                if (eol == 0 && info && info->sample_spec.rate > 0 && info->sample_spec.channels > 0)
                    lookup->name = QString::fromUtf8(info->name);
                lookup->loop->signal();
            },
            &lookup));
        return lookup.name;
    }

    static void stateChanged(pa_stream *, void *self)
    {
        static_cast<PulseCaptureStream *>(self)->m_connection.loop()->signal();
    }

    static void readable(pa_stream *stream, size_t, void *data)
    {
        auto *self = static_cast<PulseCaptureStream *>(data);
        const void *bytes = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(stream) > 0) {
            // A length of 0 means nothing is buffered, and then there is nothing to drop.
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
                return;
            const auto frames = length / sizeof(float);
            // Null bytes with a length mark a hole in the recording: the clock moves on by its
            // frames, but no chunk is delivered.
            if (bytes) {
                const double start = self->m_clock.stamp(frames, monotonicSeconds());
                // The samples lie in the stream's own buffer and are valid only until the drop
                // below, so a handler must copy what it keeps.
                self->m_handler({std::span(static_cast<const float *>(bytes), frames), start});
            } else {
                self->m_clock.skip(frames);
            }
            pa_stream_drop(stream);
        }
    }

    PulseConnection m_connection;
    AudioInput::ChunkHandler m_handler;
    FrameClock m_clock;
    pa_stream *m_stream = nullptr;
};

} // namespace

// An empty list means the server has no sources; nullopt means the query failed.
std::optional<std::vector<AudioSourceInfo>> PulseAudioInput::sources()
{
    PulseConnection connection;
    if (!connection.ready())
        return std::nullopt;
    PulseConnection::Lock lock(connection);
    SourceListing listing{connection.loop(), {}};
    auto *operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            // eol is 0 for each source, positive at the end of the list and negative on failure.
            auto *listing = static_cast<SourceListing *>(data);
            if (eol < 0)
                listing->failed = true;
            else if (eol == 0 && info)
                listing->sources.push_back({info->index, QString::fromUtf8(info->name),
                                            QString::fromUtf8(info->description ? info->description : ""),
                                            info->sample_spec.channels, info->monitor_of_sink != PA_INVALID_INDEX});
            listing->loop->signal();
        },
        &listing);
    if (!operation)
        return std::nullopt;
    connection.await(operation);
    if (listing.failed)
        return std::nullopt;
    return listing.sources;
}

std::optional<QString> PulseAudioInput::defaultSourceName()
{
    PulseConnection connection;
    if (!connection.ready())
        return std::nullopt;
    PulseConnection::Lock lock(connection);
    return PulseSources::defaultSourceName(connection);
}

std::unique_ptr<AudioInputStream> PulseAudioInput::openCapture(std::uint32_t sourceIndex, ChunkHandler handler)
{
    return std::make_unique<PulseCaptureStream>(sourceIndex, std::move(handler));
}

} // namespace vrell
