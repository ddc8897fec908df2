/*
 * Plays short mono sounds, each on its own playback stream, over a connection shared between them.
 * A sound is written as the server asks for data, then drained, then ended; a failure on the way
 * ends it early. Ending moves it from the playing set to the ended set, and it is freed later,
 * outside its own callbacks. Both sets are touched only with the loop locked.
 */
#include "PulseSoundOutput.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vrell {

// The callbacks' user data, so it must outlive the stream's last callback. Progress is counted in
// samples, while libpulse counts in bytes.
struct PulseSoundOutput::Sound {
    PulseSoundOutput *output = nullptr;
    pa_stream *stream = nullptr;
    std::vector<std::int16_t> samples;
    std::size_t written = 0;
};

PulseSoundOutput::~PulseSoundOutput()
{
    closeConnection();
}

void PulseSoundOutput::closeConnection()
{
    if (!m_connection)
        return;
    {
        PulseConnection::Lock lock(*m_connection);
        // No callback of these streams can be running while the lock is held here, so they are
        // freed at once instead of through the loop.
        for (Sound *sound : std::exchange(m_playing, {})) {
            disconnect(*sound);
            m_ended.insert(sound);
        }
        releaseEnded();
    }
    m_connection.reset();
}

void PulseSoundOutput::play(std::vector<std::int16_t> samples, int sampleRate, double volume)
{
    if (samples.empty() || sampleRate <= 0)
        return;
    if (!isConnected()) {
        // A connection whose server has gone is closed along with its sounds before a new one is
        // made.
        closeConnection();
        m_connection = std::make_unique<PulseConnection>();
    }
    if (!isConnected())
        return;
    // A scale of at most 1 keeps each product within 16 bits: at 0.5, -32768 becomes -16384.
    const double scale = std::clamp(volume, 0.0, 1.0);
    for (std::int16_t &sample : samples)
        sample = std::int16_t(std::lround(sample * scale));

    PulseConnection::Lock lock(*m_connection);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(sampleRate), 1};
    pa_stream *stream = pa_stream_new(m_connection->context(), "Feedback tone", &spec, nullptr);
    if (!stream)
        return;
    auto *sound = new Sound{this, stream, std::move(samples), 0};
    // Has to come before connecting, because end ignores a sound that isn't in this set.
    m_playing.insert(sound);
    pa_stream_set_state_callback(stream, &PulseSoundOutput::stateChanged, sound);
    pa_stream_set_write_callback(stream, &PulseSoundOutput::writeMore, sound);
    // No device name means the server's default output.
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        end(sound);
}

bool PulseSoundOutput::isConnected() const
{
    if (!m_connection || !m_connection->ready())
        return false;
    PulseConnection::Lock lock(*m_connection);
    return pa_context_get_state(m_connection->context()) == PA_CONTEXT_READY;
}

void PulseSoundOutput::writeMore(pa_stream *stream, size_t bytes, void *sound)
{
    auto *playing = static_cast<Sound *>(sound);
    const std::size_t left = (playing->samples.size() - playing->written) * sizeof(std::int16_t);
    // Rounded down to whole samples: a request for 4097 bytes writes 4096.
    const std::size_t length = std::min(bytes, left) / sizeof(std::int16_t) * sizeof(std::int16_t);
    if (length > 0
        && pa_stream_write(stream, playing->samples.data() + playing->written, length, nullptr, 0, PA_SEEK_RELATIVE)
            < 0) {
        playing->output->end(playing);
        return;
    }
    playing->written += length / sizeof(std::int16_t);
    if (playing->written < playing->samples.size())
        return;
    // Nothing is left to write. The drain calls back once the server has played what it holds;
    // disconnecting now would cut off the tail.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_operation *drain = pa_stream_drain(stream, &PulseSoundOutput::drained, sound))
        pa_operation_unref(drain);
    else
        playing->output->end(playing);
}

void PulseSoundOutput::drained(pa_stream *, int, void *sound)
{
    auto *playing = static_cast<Sound *>(sound);
    playing->output->end(playing);
}

void PulseSoundOutput::stateChanged(pa_stream *stream, void *sound)
{
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        auto *playing = static_cast<Sound *>(sound);
        playing->output->end(playing);
    }
}

void PulseSoundOutput::end(Sound *sound)
{
    // Several callbacks can end the same sound; only the first finds it here.
    if (m_playing.erase(sound) == 0)
        return;
    disconnect(*sound);
    // Ended from one of its own callbacks, the stream is let go of once the
    // callback has returned.
    m_ended.insert(sound);
    pa_mainloop_api_once(
        m_connection->loop()->api(),
        [](pa_mainloop_api *, void *output) { static_cast<PulseSoundOutput *>(output)->releaseEnded(); }, this);
}

void PulseSoundOutput::disconnect(Sound &sound)
{
    // Cleared first, so the disconnect doesn't come back through stateChanged.
    pa_stream_set_state_callback(sound.stream, nullptr, nullptr);
    pa_stream_set_write_callback(sound.stream, nullptr, nullptr);
    pa_stream_disconnect(sound.stream);
}

void PulseSoundOutput::releaseEnded()
{
    // Two sounds ended in one turn schedule two calls: the first frees both, the second finds the
    // set empty.
    for (Sound *sound : std::exchange(m_ended, {})) {
        pa_stream_unref(sound->stream);
        delete sound;
    }
}

} // namespace vrell
