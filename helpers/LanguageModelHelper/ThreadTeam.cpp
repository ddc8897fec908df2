#include "ThreadTeam.h"

#include <ggml-cpu.h>
#include <llama.h>
#include <stdexcept>

namespace vrell::helper {

ThreadTeam::ThreadTeam(llama_context *context, int threads)
    : m_context(context)
    , m_threads(threads)
{
    attach();
}

ThreadTeam::~ThreadTeam()
{
    detach();
}

void ThreadTeam::resize(int threads)
{
    if (threads == m_threads)
        return;
    detach();
    m_threads = threads;
    attach();
}

void ThreadTeam::attach()
{
    lm_ggml_threadpool_params params = lm_ggml_threadpool_params_default(m_threads);
    m_pool = lm_ggml_threadpool_new(&params);
    if (!m_pool)
        throw std::runtime_error("the runtime's threads could not be started");
    llama_attach_threadpool(m_context, m_pool, m_pool);
    llama_set_n_threads(m_context, m_threads, m_threads);
}

void ThreadTeam::detach()
{
    llama_detach_threadpool(m_context);
    lm_ggml_threadpool_free(m_pool);
    m_pool = nullptr;
}

} // namespace vrell::helper
