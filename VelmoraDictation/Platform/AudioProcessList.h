#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vrell {

// One process recording or playing sound, as the sound server knows it. Its
// streams are folded together: `input` while any of its capture streams runs,
// `output` while any of its playback streams plays.
struct AudioProcess {
    std::int32_t pid = 0;
    QString binary; // the executable's file name
    QString desktopID; // the application id it gave the sound server, if any
    QString flatpakID; // set only for a sandboxed process
    bool input = false;
    bool output = false;

    friend bool operator==(const AudioProcess &, const AudioProcess &) = default;
};

class AudioProcessListError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable, // no sound server to ask
        Failed, // the server refused or went away; `status` says why
    };

    AudioProcessListError(Kind kind, int status, const QString &detail)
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

// The processes using audio, and word whenever that may have changed. Every
// operation may throw AudioProcessListError.
class AudioProcessList {
public:
    virtual ~AudioProcessList() = default;

    // Starts telling `changed` about changes, stopping any earlier watch
    // first. `changed` may run on any thread, in bursts.
    virtual void start(std::function<void()> changed) = 0;
    // Every process using audio now; nothing while not started.
    virtual std::vector<AudioProcess> read() = 0;
    // Once it returns, `changed` does not run again.
    virtual void stop() = 0;
};

} // namespace vrell
