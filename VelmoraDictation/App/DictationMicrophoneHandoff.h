#pragma once

#include <functional>
#include <utility>

namespace vrell {

// The meeting microphone lent to a dictation: the meeting's resume function
// runs at most once per hold, whichever path ends the recording first.
class DictationMicrophoneHandoff {
public:
    void hold(std::function<void()> resume)
    {
        m_resume = std::move(resume);
        m_held = true;
    }

    void end()
    {
        if (!m_held)
            return;
        m_held = false;
        const auto resume = std::exchange(m_resume, nullptr);
        if (resume)
            resume();
    }

    bool isHeld() const { return m_held; }

private:
    std::function<void()> m_resume;
    bool m_held = false;
};

} // namespace vrell
