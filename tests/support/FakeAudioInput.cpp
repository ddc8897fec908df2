/*
 * Keeps the handler of the open capture and calls it directly from deliver(), so a chunk is
 * handled before deliver() returns.
 */
#include "FakeAudioInput.h"

namespace vrell::testing {

class FakeAudioInput::Stream final : public AudioInputStream {
public:
    explicit Stream(FakeAudioInput &input)
        : m_input(input)
    {
    }
    // Closing the capture makes deliver() do nothing; the input must outlive its streams.
    ~Stream() override { m_input.m_handler = nullptr; }

private:
    FakeAudioInput &m_input;
};

std::unique_ptr<AudioInputStream> FakeAudioInput::openCapture(std::uint32_t sourceIndex, ChunkHandler handler)
{
    // Noted before the failure, so refused opens count.
    openedSources.push_back(sourceIndex);
    if (openError)
        throw *openError;
    m_handler = std::move(handler);
    return std::make_unique<Stream>(*this);
}

void FakeAudioInput::deliver(const std::vector<float> &samples, std::optional<double> hostTime)
{
    if (m_handler)
        m_handler({samples, hostTime});
}

} // namespace vrell::testing
