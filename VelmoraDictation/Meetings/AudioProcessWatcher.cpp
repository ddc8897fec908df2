/*
 * Turns change notices from the audio backend into sorted process lists for the owner, and reports
 * state changes along the way. A notice is queued to this object's thread, starts a single-shot
 * timer there, and the timer's expiry reads the whole list. Starting, stopping and failing each
 * raise the generation number, and delayed work goes ahead only if its number is still current. A
 * backend error while starting or reading ends the watching, and a new start is needed to resume.
 */
#include "AudioProcessWatcher.h"

#include "LinuxMeetingAppIdentities.h"
#include "Platform/AudioProcessList.h"

#include <algorithm>
#include <tuple>

namespace vrell {
namespace {

// The product's fixed wording, whichever sound layer reports the status.
QString description(const AudioProcessListError &error)
{
    return QStringLiteral("Meeting activity could not be read (CoreAudio %1).").arg(error.status());
}

// A process outside the catalogue keeps the most specific name it has.
QString ownIdentifier(const AudioProcess &process)
{
    if (!process.flatpakID.isEmpty())
        return process.flatpakID;
    // The order matters for processes with several names: the Flatpak id wins over the desktop id,
    // and the binary name is the last resort.
    if (!process.desktopID.isEmpty())
        return process.desktopID;
    return process.binary;
}

} // namespace

AudioProcessWatcher::AudioProcessWatcher(std::unique_ptr<AudioProcessList> backend,
                                         std::chrono::milliseconds coalescingDelay)
    : m_backend(std::move(backend))
{
    m_pendingRead.setSingleShot(true);
    m_pendingRead.setInterval(coalescingDelay);
    connect(&m_pendingRead, &QTimer::timeout, this, [this] {
        if (m_pendingGeneration == m_generation && m_state.kind == State::Kind::watching)
            readNow(m_pendingGeneration);
    });
}

AudioProcessWatcher::~AudioProcessWatcher()
{
    // An exception leaving a destructor would end the program, so a failing stop is swallowed
    // here, and no state change is reported.
    m_pendingRead.stop();
    try {
        m_backend->stop();
    } catch (const AudioProcessListError &) {
        // Nothing is left to tell.
    }
}

void AudioProcessWatcher::start()
{
    if (m_state.kind == State::Kind::watching)
        return;
    // Raised before the backend starts, so even its first notice carries the new number.
    const std::uint64_t generation = ++m_generation;
    try {
        // The notice may come from the sound server's thread: the read is
        // always scheduled from the main thread, and only for this start.
        m_backend->start([this, generation] {
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (m_generation == generation)
                        refresh();
                },
                Qt::QueuedConnection);
        });
    } catch (const AudioProcessListError &error) {
        if (error.kind() == AudioProcessListError::Kind::Unavailable)
            setState({State::Kind::unsupported, {}});
        else
            fail(error);
        return;
    }
    // The state comes first because reading is refused unless watching. If the state callback
    // stops the watcher, the generation no longer matches and the read is skipped.
    setState({State::Kind::watching, {}});
    readNow(generation);
}

void AudioProcessWatcher::refresh()
{
    // A pending timer is not restarted, so a steady flow of notices cannot postpone the read for
    // ever.
    if (m_state.kind != State::Kind::watching || m_pendingRead.isActive())
        return;
    m_pendingGeneration = m_generation;
    m_pendingRead.start();
}

void AudioProcessWatcher::stop()
{
    // Raised first, so notices already queued for the old start are ignored when they arrive.
    ++m_generation;
    m_pendingRead.stop();
    try {
        m_backend->stop();
    } catch (const AudioProcessListError &error) {
        setState(State::failed(description(error)));
        return;
    }
    setState({State::Kind::stopped, {}});
}

void AudioProcessWatcher::readNow(std::uint64_t generation)
{
    if (generation != m_generation || m_state.kind != State::Kind::watching)
        return;
    std::vector<ProcessReading> list;
    try {
        list = readings(m_backend->read());
    } catch (const AudioProcessListError &error) {
        fail(error);
        return;
    }
    // Checked again after the read, so a list is delivered only to the start that asked for it.
    if (generation == m_generation && m_state.kind == State::Kind::watching && onReadings)
        onReadings(list);
}

void AudioProcessWatcher::fail(const AudioProcessListError &error)
{
    ++m_generation;
    m_pendingRead.stop();
    try {
        m_backend->stop();
    } catch (const AudioProcessListError &stopError) {
        // When stopping fails as well, the user sees both messages, the original error first.
        setState(State::failed(description(error) + QLatin1Char(' ') + description(stopError)));
        return;
    }
    setState(State::failed(description(error)));
}

void AudioProcessWatcher::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the callback runs, so a handler that asks for the state gets the new one.
    m_state = std::move(state);
    if (onStateChange)
        onStateChange(m_state);
}

std::vector<ProcessReading> AudioProcessWatcher::readings(const std::vector<AudioProcess> &processes)
{
    std::vector<ProcessReading> list;
    for (const auto &process : processes) {
        const auto bundleID = LinuxMeetingAppIdentities::bundleID(
            {process.binary, process.desktopID, process.flatpakID});
        const QString identifier = bundleID.value_or(ownIdentifier(process));
        // A stream that names no program cannot belong to a call application.
        if (identifier.isEmpty())
            continue;
        list.push_back({identifier, process.pid, process.input, process.output});
    }
    // A fixed order lets equal sets of processes compare equal, whatever order the backend lists
    // them in.
    std::sort(list.begin(), list.end(), [](const ProcessReading &a, const ProcessReading &b) {
        return std::tie(a.bundleID, a.pid) < std::tie(b.bundleID, b.pid);
    });
    return list;
}

} // namespace vrell
