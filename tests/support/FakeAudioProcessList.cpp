/*
 * Plays the process list from a shared state that outlives the object if the test holds it. Calls
 * are counted before they can fail.
 */
#include "FakeAudioProcessList.h"

namespace vrell::testing {
namespace {

AudioProcessListError failure(int status)
{
    return AudioProcessListError(AudioProcessListError::Kind::Failed, status, QStringLiteral("refused"));
}

} // namespace

void FakeAudioProcessList::start(std::function<void()> changed)
{
    ++m_state->starts;
    if (!m_state->serverReachable)
        throw AudioProcessListError(AudioProcessListError::Kind::Unavailable, 0, QStringLiteral("no server"));
    if (m_state->startFailure)
        throw failure(*m_state->startFailure);
    m_state->changed = std::move(changed);
}

std::vector<AudioProcess> FakeAudioProcessList::read()
{
    ++m_state->reads;
    if (m_state->readFailure)
        throw failure(*m_state->readFailure);
    // The stored callback doubles as the started mark: before a successful start(), or after
    // stop(), the list reads empty.
    return m_state->changed ? m_state->processes : std::vector<AudioProcess>{};
}

void FakeAudioProcessList::stop()
{
    ++m_state->stops;
    // Cleared before the throw, so a failing stop still stops.
    m_state->changed = nullptr;
    if (m_state->stopFailure)
        throw failure(*m_state->stopFailure);
}

} // namespace vrell::testing
