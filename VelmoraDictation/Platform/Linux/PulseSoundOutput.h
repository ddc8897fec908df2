#pragma once

#include "Platform/SoundOutput.h"
#include "PulseConnection.h"

#include <memory>
#include <set>

namespace vrell {

// Sounds over libpulse, each on a playback stream of its own that is written
// whole, drained and closed on the connection's thread. The connection is
// made at the first sound, and again after one that could not be made.
class PulseSoundOutput final : public SoundOutput {
public:
    PulseSoundOutput() = default;
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput &) = delete;
    PulseSoundOutput &operator=(const PulseSoundOutput &) = delete;

    void play(std::vector<std::int16_t> samples, int sampleRate, double volume) override;

private:
    struct Sound;

    // Whether the connection is up, the server still there.
    bool isConnected() const;
    // Closes the sounds still playing and the connection.
    void closeConnection();
    static void writeMore(pa_stream *stream, size_t bytes, void *sound);
    static void drained(pa_stream *stream, int success, void *sound);
    static void stateChanged(pa_stream *stream, void *sound);
    // With the loop locked.
    void end(Sound *sound);
    // With the loop locked: the stream stops, and calls back no more.
    static void disconnect(Sound &sound);
    // With the loop locked: lets go of the sounds ended.
    void releaseEnded();

    std::unique_ptr<PulseConnection> m_connection;
    // The sounds still playing, and those ended and not yet let go of, with
    // the loop locked.
    std::set<Sound *> m_playing;
    std::set<Sound *> m_ended;
};

} // namespace vrell
