#pragma once

#include "CapturedAudio.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vrell {

// Why the meeting microphone could not start; the text is fit to show.
class MeetingMicrophoneError : public std::runtime_error {
public:
    explicit MeetingMicrophoneError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }

    QString text() const { return QString::fromUtf8(what()); }
};

// One run of the meeting microphone: records an input device in its native
// format and hands each buffer over with the monotonic time of its first
// frame. A device that drops out unchanged is taken back a few times; a
// device that changes or keeps dropping out ends the run through `onError`.
class MeetingMicrophoneBackend {
public:
    // Called on the sound server's thread; `hostTime` is 0 when the stream
    // could not tell the buffer's time.
    using BufferHandler = std::function<void(const CapturedAudio &, HostTime hostTime)>;
    using ErrorHandler = std::function<void(const QString &text)>;

    virtual ~MeetingMicrophoneBackend() = default;

    // `deviceName` absent: the default input. Throws MeetingMicrophoneError.
    virtual void start(const std::optional<QString> &deviceName, BufferHandler onBuffer, ErrorHandler onError) = 0;
    // After it returns no handler runs again.
    virtual void stop() = 0;
};

} // namespace vrell
