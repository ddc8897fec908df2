#pragma once

#include "CapturedAudio.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vrell {

// Why system audio could not be recorded; the text is fit to show.
class SystemAudioError : public std::runtime_error {
public:
    explicit SystemAudioError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }

    QString text() const { return QString::fromUtf8(what()); }
};

// One playback stream of another application, by the number the sound
// server gave it.
using SystemAudioPlayer = std::uint32_t;

// What a recording of the other applications hands over. All of one
// recording's handlers run on the sound server's threads, one call at a time.
struct SystemAudioHandlers {
    // Interleaved float buffers of one player; every player of a recording
    // comes in the same format. `hostTime` is 0 when the stream could not
    // tell the buffer's time.
    std::function<void(SystemAudioPlayer player, const CapturedAudio &buffer, HostTime hostTime)> onBuffer;
    // The player's recording ended: it stopped, or moved to another output
    // (where its recording starts again).
    std::function<void(SystemAudioPlayer player)> playerEnded;
    // The recording itself was lost: the sound server went away.
    std::function<void()> outputChanged;
};

// One recording of what the other applications play, and the watch on them.
// Destroying it releases whatever release() left.
class SystemAudioChain {
public:
    virtual ~SystemAudioChain() = default;

    // Releases the chain's resources in reverse order of creation, stopping
    // at the first step that fails: its error text, or nullopt once
    // everything is released. Called again, it resumes where it stopped.
    // After it returns no handler of the chain runs again.
    virtual std::optional<QString> release() = 0;
};

// Everything the other applications play on any output, each player
// recorded on its own; the application's own sound is left out.
class SystemAudioOutput {
public:
    virtual ~SystemAudioOutput() = default;

    // Starts recording every player of another process, following players
    // as they come and go. Throws SystemAudioError; nothing stays held then.
    virtual std::unique_ptr<SystemAudioChain> build(SystemAudioHandlers handlers) = 0;
};

} // namespace vrell
