#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace vrell {

// One capture source as the sound server reports it.
struct AudioSourceInfo {
    std::uint32_t index = 0;
    QString name; // persistent across reconnects and restarts
    QString description; // what the user sees
    int channels = 0;
    bool isMonitor = false; // a sink's monitor: other applications' output, not a microphone

    bool operator==(const AudioSourceInfo &) const = default;
};

// A run of captured samples: 16 kHz mono 32-bit float, with the monotonic
// time in seconds of its first sample when the stream could tell it.
struct AudioInputChunk {
    std::span<const float> samples;
    std::optional<double> hostTime;
};

class AudioInputError : public std::runtime_error {
public:
    enum class Kind {
        NoInput, // the source is gone or has no usable format
        FormatUnavailable, // the server refused the capture format
        SelectionFailed, // connecting to the chosen source failed
        StreamFailed, // the stream failed while starting
    };

    AudioInputError(Kind kind, int status, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// An open capture; closing it (destroying it) guarantees that its chunk
// handler is no longer running and will not run again.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
};

// The microphone side of the sound server.
class AudioInput {
public:
    using ChunkHandler = std::function<void(const AudioInputChunk &)>;

    virtual ~AudioInput() = default;

    // Every capture source in the server's order; nullopt when the list
    // cannot be read.
    virtual std::optional<std::vector<AudioSourceInfo>> sources() = 0;
    // The server's default source name, nullopt when there is none.
    virtual std::optional<QString> defaultSourceName() = 0;
    // Starts capturing the source in 16 kHz mono float; the handler runs on
    // the stream's own thread. Throws AudioInputError.
    virtual std::unique_ptr<AudioInputStream> openCapture(std::uint32_t sourceIndex, ChunkHandler handler) = 0;
};

} // namespace vrell
