#pragma once

#include "TranscriberState.h"

#include <memory>
#include <mutex>

namespace vrell {

// An engine's published state and its loaded model, readable from any
// thread while the preparation writes them. The model is stored before the
// state becomes ready and is never removed.
template <typename Model> class EngineState {
public:
    explicit EngineState(TranscriberState initial = TranscriberState::modelMissing())
        : m_state(std::move(initial))
    {
    }

    TranscriberState state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void setState(TranscriberState state)
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }
    std::shared_ptr<const Model> model() const
    {
        std::lock_guard lock(m_mutex);
        return m_model;
    }
    void setReady(std::shared_ptr<const Model> model)
    {
        std::lock_guard lock(m_mutex);
        m_model = std::move(model);
        m_state = TranscriberState::ready();
    }

private:
    mutable std::mutex m_mutex;
    TranscriberState m_state;
    std::shared_ptr<const Model> m_model;
};

} // namespace vrell
