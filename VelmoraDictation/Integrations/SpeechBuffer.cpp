/*
 * Queues samples between the recording side and the run under one mutex, holding back partial
 * chunks until finish.
 */
#include "SpeechBuffer.h"

#include "QuorinSpeech.h"

#include <algorithm>
#include <cmath>

namespace vrell {

void SpeechBuffer::append(std::span<const float> samples)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    // The total includes samples already taken, so the limit covers the whole run and not just
    // what is waiting.
    m_total += samples.size();
    const bool valid = m_total <= maxRunSamples && std::all_of(samples.begin(), samples.end(), [](float sample) {
                           return std::isfinite(sample) && std::fabs(sample) <= 1.0f;
                       });
    if (!valid) {
        m_invalid = true;
        return;
    }
    m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}

void SpeechBuffer::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

SpeechBuffer::Chunk SpeechBuffer::next()
{
    std::lock_guard lock(m_mutex);
    if (m_invalid)
        throw QuorinSpeechError::audio();
    if (m_samples.size() < maxChunk && !m_finished)
        return {};
    const auto end = m_samples.begin() + std::ptrdiff_t(std::min(m_samples.size(), maxChunk));
    Chunk chunk{std::vector<float>(m_samples.begin(), end), false};
    m_samples.erase(m_samples.begin(), end);
    // If the last full chunk was taken before finish(), the next call returns an empty chunk with
    // done set, so the run still learns of the end.
    chunk.done = m_finished && m_samples.empty();
    return chunk;
}

} // namespace vrell
