#pragma once

#include "Platform/CapturedAudio.h"
#include "Platform/FrameClock.h"
#include "PulseConnection.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vrell {

// A capture source's name and native format. Without a valid channel map
// of its channel count the server's default order is asked for.
struct PulseSourceFormat {
    QString name;
    std::uint32_t rate = 0;
    int channels = 0;
    pa_channel_map channelMap{};
};

namespace PulseSources {

// With the loop locked, never on the loop's thread.
std::optional<PulseSourceFormat> find(PulseConnection &connection, const QString &name);
std::optional<QString> defaultSourceName(PulseConnection &connection);
std::optional<QString> defaultSinkName(PulseConnection &connection);
// On the loop's thread: answers through `found`, also on the loop's thread.
void findLater(PulseConnection &connection, const QString &name,
               std::function<void(std::optional<PulseSourceFormat>)> found);

} // namespace PulseSources

// A record stream on one source in the given format, as interleaved float,
// each buffer stamped on the monotonic clock from its running frame count.
// With `monitoredPlayer` it records only that playback stream, from the
// monitor source of its output. `fragment` is how much audio the server
// hands over at a time, which also bounds the source's latency. The pieces
// one look of the loop reads go on as one buffer once it has caught up: a
// monitor of low-latency players hands over hundreds of pieces a second,
// and each buffer costs its receiver work of its own.
// Everything runs with the loop locked; the handlers run on the loop's thread.
// Destroying it disconnects the stream: no handler runs afterwards.
class PulseRecordStream {
public:
    using BufferHandler = std::function<void(const CapturedAudio &, HostTime)>;
    // About a 4096-frame buffer at 48 kHz.
    static constexpr std::chrono::microseconds defaultFragment{85'000};

    PulseRecordStream(PulseConnection &connection, const PulseSourceFormat &source, const char *streamName,
                      BufferHandler onBuffer, std::function<void()> ended,
                      std::optional<std::uint32_t> monitoredPlayer = std::nullopt,
                      std::chrono::microseconds fragment = defaultFragment);
    ~PulseRecordStream();

    PulseRecordStream(const PulseRecordStream &) = delete;
    PulseRecordStream &operator=(const PulseRecordStream &) = delete;

    // Not on the loop's thread: waits until the stream records; false when
    // it failed (the server's error text in `error`).
    bool waitUntilRecording(QString &error);
    bool isRecording() const;
    // Connected or connecting.
    bool isOpen() const { return m_stream != nullptr; }
    // Stops the stream's audio; it stays connected.
    void pause();

private:
    static void stateChanged(pa_stream *stream, void *self);
    static void readable(pa_stream *stream, size_t bytes, void *self);
    void handOn();
    void release();

    PulseConnection &m_connection;
    PulseSourceFormat m_source;
    BufferHandler m_onBuffer;
    std::function<void()> m_ended;
    FrameClock m_clock;
    // What was read since the loop last caught up, in one run of frames.
    std::vector<float> m_run;
    std::optional<PulseLoop::CaughtUpHandlers::iterator> m_handOn;
    pa_stream *m_stream = nullptr;
    bool m_endReported = false;
    bool m_paused = false;
};

} // namespace vrell
