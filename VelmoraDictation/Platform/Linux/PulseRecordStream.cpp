/*
 * Looks up sources and records one of them through libpulse. The look-ups come in two kinds: those
 * that block until the loop's thread has answered, and one that answers by a handler and can be
 * used on that thread. A record stream gathers the pieces it reads into one run, which is handed
 * on with a start time once the loop has caught up, or earlier when the run grows too long, a hole
 * comes or the stream ends. The run and the frame clock move together, so frames have to reach the
 * clock in the order they were recorded.
 */
#include "PulseRecordStream.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace vrell {
namespace {

// The longest run handed on at once, in seconds. The server sends the
// pieces of several streams in turns, so a look that comes late still hands
// their runs on in turns, none more than this ahead of another: within what
// a receiver mixing them holds back.
constexpr double longestRun = 0.2;

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PulseSourceFormat formatOf(const pa_source_info &info)
{
    return {QString::fromUtf8(info.name), info.sample_spec.rate, int(info.sample_spec.channels), info.channel_map};
}

// libpulse knows default orders only up to six channels; devices with more
// bring their own map, anything else gets auxiliary positions past those.
pa_channel_map channelMapOf(const PulseSourceFormat &source)
{
    // A map left at its default is not valid, so eight channels without one get six default
    // positions and two auxiliary ones.
    if (pa_channel_map_valid(&source.channelMap) && source.channelMap.channels == source.channels)
        return source.channelMap;
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, unsigned(source.channels), PA_CHANNEL_MAP_DEFAULT);
    return map;
}

struct SourceLookup {
    PulseLoop *loop;
    std::optional<PulseSourceFormat> source;
};

// Called once with the entry and again at the list's end, or only with an error. A name the server
// doesn't know therefore leaves the source empty.
void sourceListed(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *lookup = static_cast<SourceLookup *>(data);
    if (eol == 0 && info)
        lookup->source = formatOf(*info);
    lookup->loop->signal();
}

struct ServerLookup {
    PulseLoop *loop;
    std::optional<QString> defaultSource;
    std::optional<QString> defaultSink;
};

} // namespace

namespace PulseSources {

std::optional<PulseSourceFormat> find(PulseConnection &connection, const QString &name)
{
    SourceLookup lookup{connection.loop(), std::nullopt};
    connection.await(
        pa_context_get_source_info_by_name(connection.context(), name.toUtf8().constData(), &sourceListed, &lookup));
    return lookup.source;
}

// An empty name counts as none, and a failed request brings no info, so both leave the fields
// unset.
static ServerLookup server(PulseConnection &connection)
{
    ServerLookup lookup{connection.loop(), std::nullopt, std::nullopt};
    connection.await(pa_context_get_server_info(
        connection.context(),
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *lookup = static_cast<ServerLookup *>(data);
            if (info && info->default_source_name && *info->default_source_name)
                lookup->defaultSource = QString::fromUtf8(info->default_source_name);
            if (info && info->default_sink_name && *info->default_sink_name)
                lookup->defaultSink = QString::fromUtf8(info->default_sink_name);
            lookup->loop->signal();
        },
        &lookup));
    return lookup;
}

std::optional<QString> defaultSourceName(PulseConnection &connection)
{
    return server(connection).defaultSource;
}

std::optional<QString> defaultSinkName(PulseConnection &connection)
{
    return server(connection).defaultSink;
}

void findLater(PulseConnection &connection, const QString &name,
               std::function<void(std::optional<PulseSourceFormat>)> found)
{
    // Answered by the first entry; released by the list's end or its error.
    struct Pending {
        std::function<void(std::optional<PulseSourceFormat>)> found;
        bool answered = false;
    };
    // On the heap because this function returns before the answer comes; the callback's last call
    // deletes it.
    auto *pending = new Pending{std::move(found)};
    auto *operation = pa_context_get_source_info_by_name(
        connection.context(), name.toUtf8().constData(),
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            auto *pending = static_cast<Pending *>(data);
            if (eol == 0 && info) {
                if (!pending->answered)
                    pending->found(formatOf(*info));
                pending->answered = true;
                // Not deleted yet: the end of the list still follows with the same pointer.
                return;
            }
            if (!pending->answered)
                pending->found(std::nullopt);
            delete pending;
        },
        pending);
    // Without an operation the callback never runs, so the answer is given and the memory freed
    // here. The handler then runs before findLater returns.
    if (!operation) {
        std::unique_ptr<Pending> owned(pending);
        owned->found(std::nullopt);
        return;
    }
    // Gives up only this reference; the request itself goes on.
    pa_operation_unref(operation);
}

} // namespace PulseSources

// A failure doesn't throw but leaves the stream null, which isOpen and waitUntilRecording report.
// The clock's second argument is in seconds: the default fragment on a loop paced at 100 ms gives
// 1.5 * 0.085 + 0.1 = 0.2275.
PulseRecordStream::PulseRecordStream(PulseConnection &connection, const PulseSourceFormat &source,
                                     const char *streamName, BufferHandler onBuffer, std::function<void()> ended,
                                     std::optional<std::uint32_t> monitoredPlayer, std::chrono::microseconds fragment)
    : m_connection(connection)
    , m_source(source)
    , m_onBuffer(std::move(onBuffer))
    , m_ended(std::move(ended))
    // A paced loop reads the pieces late by up to its pace.
    , m_clock(double(source.rate),
              1.5 * std::chrono::duration<double>(fragment).count()
                  + std::chrono::duration<double>(connection.loop()->pace()).count())
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, source.rate, std::uint8_t(source.channels)};
    const pa_channel_map map = channelMapOf(source);
    m_stream = pa_stream_new(connection.context(), streamName, &format, &map);
    if (!m_stream)
        return;
    // Has to be set before the stream connects.
    if (monitoredPlayer && pa_stream_set_monitor_stream(m_stream, *monitoredPlayer) < 0) {
        release();
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseRecordStream::stateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseRecordStream::readable, this);
    m_handOn = connection.loop()->whenCaughtUp([this] { handOn(); });
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    // The default fragment at 48 kHz in stereo is 4080 frames of 8 bytes, so 32640 bytes.
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(fragment.count()), &format));
    // The first flag lets the fragment size set the source's latency. The second keeps the server
    // from moving the stream to another source.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, source.name.toUtf8().constData(), &attributes, flags) < 0)
        release();
}

PulseRecordStream::~PulseRecordStream()
{
    release();
}

// May run more than once, as after a failed constructor and again in the destructor: both members
// are emptied as they are let go. Frames not yet handed on are dropped.
void PulseRecordStream::release()
{
    if (m_handOn)
        m_connection.loop()->drop(*std::exchange(m_handOn, std::nullopt));
    if (!m_stream)
        return;
    // The callbacks go before the disconnect, whose state change would otherwise be reported as
    // the stream's end.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool PulseRecordStream::waitUntilRecording(QString &error)
{
    // The loop is signalled for other reasons too, so the state is checked again after each wake.
    for (;;) {
        if (!m_stream) {
            error = QString::fromUtf8(pa_strerror(m_connection.lastError()));
            return false;
        }
        const auto state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = QString::fromUtf8(pa_strerror(m_connection.lastError()));
            return false;
        }
        m_connection.loop()->wait();
    }
}

// Nothing clears the flag, so a paused stream stays paused and further calls do nothing. The
// server's reply isn't awaited, and buffers may still arrive meanwhile.
void PulseRecordStream::pause()
{
    if (!m_stream || m_paused)
        return;
    m_paused = true;
    if (auto *operation = pa_stream_cork(m_stream, 1, nullptr, nullptr))
        pa_operation_unref(operation);
}

// A paused stream is still ready and counts as recording here.
bool PulseRecordStream::isRecording() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseRecordStream::stateChanged(pa_stream *stream, void *data)
{
    auto *self = static_cast<PulseRecordStream *>(data);
    // Wakes waitUntilRecording, which reads the new state itself.
    self->m_connection.loop()->signal();
    const auto state = pa_stream_get_state(stream);
    // The flag lets the end be reported once, even if a failed state is followed by another.
    if (!PA_STREAM_IS_GOOD(state) && !self->m_endReported) {
        self->m_endReported = true;
        // What the stream brought comes before its end.
        self->handOn();
        // Empty for a stream whose owner has no use for its end.
        if (self->m_ended)
            self->m_ended();
    }
}

// Reads exactly what the server announced: each of libpulse's calls asks
// the kernel for the process's id, and a look reads hundreds of pieces.
void PulseRecordStream::readable(pa_stream *stream, size_t bytes, void *data)
{
    auto *self = static_cast<PulseRecordStream *>(data);
    const auto channels = std::size_t(self->m_source.channels);
    const std::size_t frameBytes = sizeof(float) * channels;
    // Counted in samples, not frames: 48 kHz in stereo gives 9600 frames, so 19200 samples.
    const auto longest = std::size_t(longestRun * double(self->m_source.rate)) * channels;
    while (bytes > 0) {
        const void *piece = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &piece, &length) < 0 || length == 0)
            return;
        const std::size_t frames = length / frameBytes;
        // A hole has length but no data; the frames before it must be stamped before the clock
        // skips it. A run of 16000 samples also goes on first when 4000 more would pass 19200. A
        // single piece longer than the limit still goes on whole.
        if (!piece || self->m_run.size() + frames * channels > longest)
            self->handOn();
        if (piece) {
            const auto *samples = static_cast<const float *>(piece);
            self->m_run.insert(self->m_run.end(), samples, samples + frames * channels);
        } else {
            self->m_clock.skip(frames);
        }
        // Holes have to be dropped too, or the next peek would return the same one. The samples
        // were copied above, as the piece is no longer valid after this.
        pa_stream_drop(stream);
        // The count is unsigned, so a piece longer than what was announced must not take it below
        // zero.
        bytes -= std::min(bytes, length);
    }
}

void PulseRecordStream::handOn()
{
    // The loop calls this after looks that read nothing as well.
    if (m_run.empty())
        return;
    const std::size_t frames = m_run.size() / std::size_t(m_source.channels);
    const double start = m_clock.stamp(frames, monotonicSeconds());
    const CapturedAudio buffer{m_run, m_source.channels, double(m_source.rate)};
    m_onBuffer(buffer, hostTimeFromSeconds(start));
    // Keeps the vector's capacity for the next run.
    m_run.clear();
}

} // namespace vrell
