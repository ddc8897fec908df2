#pragma once

#include "Platform/MeetingMicrophoneBackend.h"
#include "Platform/MeetingMicrophoneConfigurationMonitor.h"
#include "PulseRecordStream.h"

#include <memory>

namespace vrell {

// The meeting microphone over libpulse: a record stream on the chosen source
// in its native format, pinned to it. When the stream ends, the source is
// looked up again: gone or changed ends the run, unchanged reconnects within
// the monitor's limit.
class PulseMeetingMicrophone final : public MeetingMicrophoneBackend {
public:
    ~PulseMeetingMicrophone() override;

    void start(const std::optional<QString> &deviceName, BufferHandler onBuffer, ErrorHandler onError) override;
    void stop() override;

private:
    // On the loop's thread.
    void streamEnded();
    void configurationRead(const std::optional<PulseSourceFormat> &current);
    bool reconnect();
    void endRun(const QString &text);

    std::unique_ptr<PulseConnection> m_connection;
    std::unique_ptr<PulseRecordStream> m_stream;
    std::unique_ptr<MeetingMicrophoneConfigurationMonitor> m_monitor;
    PulseSourceFormat m_source;
    BufferHandler m_onBuffer;
    ErrorHandler m_onError;
    bool m_stopped = true;
};

} // namespace vrell
