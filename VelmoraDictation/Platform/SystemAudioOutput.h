#pragma once

#include "CapturedAudio.h"

#include <QString>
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

// One recording of what the default output plays, and the watch on that
// output. Destroying it releases whatever release() left.
class SystemAudioChain {
public:
    virtual ~SystemAudioChain() = default;

    // Releases the chain's resources in reverse order of creation, stopping
    // at the first step that fails: its error text, or nullopt once
    // everything is released. Called again, it resumes where it stopped.
    // After it returns no handler of the chain runs again.
    virtual std::optional<QString> release() = 0;
};

// Everything the desktop plays, through the default output's monitor.
class SystemAudioOutput {
public:
    // Called on the sound server's thread with interleaved float buffers;
    // `hostTime` is 0 when the stream could not tell the buffer's time.
    using BufferHandler = std::function<void(const CapturedAudio &, HostTime hostTime)>;

    virtual ~SystemAudioOutput() = default;

    // Starts recording the current default output. `outputChanged` runs on
    // the sound server's thread when another output becomes the default, or
    // the recorded one goes away or changes its format. Throws
    // SystemAudioError; nothing stays held then.
    virtual std::unique_ptr<SystemAudioChain> build(BufferHandler onBuffer, std::function<void()> outputChanged) = 0;
};

} // namespace vrell
