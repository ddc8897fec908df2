/*
 * Opens a record stream on a named or default source in that source's own rate and channels, and
 * decides what happens when the stream ends. Calls to start and stop come from outside and take
 * the loop's lock. On the loop's thread an end leads through a fresh look-up of the source to the
 * monitor, which may reconnect, or whose error ends the run. The stopped flag keeps late callbacks
 * from acting on a run that is over.
 */
#include "PulseMeetingMicrophone.h"

#include <chrono>

namespace vrell {
namespace {

MeetingMicrophoneConfiguration configurationOf(const PulseSourceFormat &source)
{
    return {source.name, double(source.rate), source.channels};
}

} // namespace

PulseMeetingMicrophone::~PulseMeetingMicrophone()
{
    stop();
}

void PulseMeetingMicrophone::start(const std::optional<QString> &deviceName, BufferHandler onBuffer,
                                   ErrorHandler onError)
{
    stop();
    auto connection = std::make_unique<PulseConnection>();
    if (!connection->ready())
        throw MeetingMicrophoneError(QStringLiteral("The selected microphone is unavailable."));
    // Declared after the connection, so a throw below unlocks the loop before the connection is
    // destroyed.
    PulseConnection::Lock lock(*connection);
    const auto name = deviceName ? deviceName : PulseSources::defaultSourceName(*connection);
    const auto source = name ? PulseSources::find(*connection, *name) : std::nullopt;
    if (!source)
        throw MeetingMicrophoneError(QStringLiteral("The selected microphone is unavailable."));
    if (source->rate == 0 || source->channels <= 0)
        throw MeetingMicrophoneError(QStringLiteral("The selected microphone has no audio input."));

    m_source = *source;
    m_onBuffer = std::move(onBuffer);
    m_onError = std::move(onError);
    // Stopped until the run is whole: a stream that ends while it connects
    // is the wait's to report, not the loop's.
    m_stream = std::make_unique<PulseRecordStream>(*connection, m_source, "Meeting microphone", m_onBuffer,
                                                   [this] { streamEnded(); });
    QString error;
    if (!m_stream->waitUntilRecording(error)) {
        // The stream refers to the local connection, so it has to go first.
        m_stream.reset();
        throw MeetingMicrophoneError(QStringLiteral("Couldn’t start the meeting microphone: ") + error);
    }
    // Still under the lock: the loop's handlers see the monitor, the connection and the cleared
    // flag together or not at all.
    m_monitor = std::make_unique<MeetingMicrophoneConfigurationMonitor>(configurationOf(m_source));
    m_connection = std::move(connection);
    m_stopped = false;
}

void PulseMeetingMicrophone::stop()
{
    if (!m_connection)
        return;
    {
        PulseConnection::Lock lock(*m_connection);
        m_stopped = true;
        m_stream.reset();
    }
    // Outside the block, since the lock refers to this connection. The monitor goes last because
    // handlers on the loop's thread use it.
    m_connection.reset();
    m_monitor.reset();
}

void PulseMeetingMicrophone::streamEnded()
{
    if (m_stopped)
        return;
    PulseSources::findLater(*m_connection, m_source.name,
                            [this](std::optional<PulseSourceFormat> current) { configurationRead(current); });
}

void PulseMeetingMicrophone::configurationRead(const std::optional<PulseSourceFormat> &current)
{
    // The run may have been stopped between the look-up and its answer.
    if (m_stopped)
        return;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    try {
        m_monitor->changed(
            current ? std::optional(configurationOf(*current)) : std::nullopt, m_stream && m_stream->isRecording(),
            [this] { return reconnect(); }, now);
    } catch (const MeetingMicrophoneError &error) {
        endRun(error.text());
    }
}

// True means only that the connection was asked for; a later failure comes back through
// streamEnded.
bool PulseMeetingMicrophone::reconnect()
{
    // Runs on the loop's thread: the new stream connects without waiting.
    m_stream = std::make_unique<PulseRecordStream>(*m_connection, m_source, "Meeting microphone", m_onBuffer,
                                                   [this] { streamEnded(); });
    return m_stream->isOpen();
}

void PulseMeetingMicrophone::endRun(const QString &text)
{
    // The connection stays, as this runs on its thread; stop or the next start closes it.
    m_stopped = true;
    m_stream.reset();
    m_onError(text);
}

} // namespace vrell
