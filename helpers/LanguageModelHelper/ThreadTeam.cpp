/*
 * Gives a llama context one thread pool for single tokens and one for batches, and a single shared
 * pool when both counts agree. The constructor and resize both go through attach, which starts the
 * pools and selects the prompt's team; computePrompt and computeReply then change only the pool
 * that batches use. The spin counts belong to the process and not to a team, so a change through
 * one team reaches the others.
 */
#include "ThreadTeam.h"

#include <algorithm>
#include <ggml-cpu.h>
#include <llama.h>
#include <stdexcept>

#ifdef VRELL_LLAMA_OPENMP
// GCC's OpenMP runtime, linked statically, keeps its wait policy here: the
// rounds a waiting thread spins, and the fewer it spins while the runtime
// has more threads than processors. It reads GOMP_SPINCOUNT into them once,
// as the process starts, and offers no call to change them.
extern "C" unsigned long long gomp_spin_count_var;
extern "C" unsigned long long gomp_throttled_spin_count_var;
#endif

namespace vrell::helper {
namespace {

unsigned long long throttledSpinCount()
{
#ifdef VRELL_LLAMA_OPENMP
    return __atomic_load_n(&gomp_throttled_spin_count_var, __ATOMIC_RELAXED);
#else
    return 0;
#endif
}

lm_ggml_threadpool *newPool(int threads)
{
    lm_ggml_threadpool_params params = lm_ggml_threadpool_params_default(threads);
    lm_ggml_threadpool *pool = lm_ggml_threadpool_new(&params);
    if (!pool)
        throw std::runtime_error("the runtime's threads could not be started");
    return pool;
}

} // namespace

// Members are initialised in the order the header declares them, so m_replyThreads can be derived
// from the two counts before it.
ThreadTeam::ThreadTeam(llama_context *context, int replyThreads, int promptThreads)
    : m_context(context)
    , m_replyLimit(std::max(replyThreads, 1))
    , m_promptThreads(std::max(promptThreads, 1))
    , m_replyThreads(std::min(m_replyLimit, m_promptThreads))
    , m_startingSpinCount(spinCount())
    , m_startingThrottledSpinCount(throttledSpinCount())
{
    attach();
}

ThreadTeam::~ThreadTeam()
{
    detach();
}

void ThreadTeam::resize(int promptThreads, int replyThreads)
{
    promptThreads = std::max(promptThreads, 1);
    // A count of zero or less asks for the team's own limit. With a limit of 7, resize(4, 0) gives
    // clamp(7, 1, 4) = 4 and resize(15, 0) gives 7.
    replyThreads = std::clamp(replyThreads > 0 ? replyThreads : m_replyLimit, 1, std::min(m_replyLimit, promptThreads));
    if (promptThreads == m_promptThreads && replyThreads == m_replyThreads)
        return;
    detach();
    m_promptThreads = promptThreads;
    m_replyThreads = replyThreads;
    attach();
}

void ThreadTeam::spin(bool spinning)
{
#ifdef VRELL_LLAMA_OPENMP
    __atomic_store_n(&gomp_spin_count_var, spinning ? m_startingSpinCount : 0, __ATOMIC_RELAXED);
    __atomic_store_n(&gomp_throttled_spin_count_var, spinning ? m_startingThrottledSpinCount : 0, __ATOMIC_RELAXED);
#else
    (void)spinning;
#endif
}

unsigned long long ThreadTeam::spinCount() const
{
#ifdef VRELL_LLAMA_OPENMP
    return __atomic_load_n(&gomp_spin_count_var, __ATOMIC_RELAXED);
#else
    return 0;
#endif
}

void ThreadTeam::attach()
{
    m_promptPool = newPool(m_promptThreads);
    try {
        // Equal counts share one pool, which detach recognises by comparing the pointers.
        m_replyPool = replyThreads() == m_promptThreads ? m_promptPool : newPool(replyThreads());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the first pool has to be freed
        // here.
        lm_ggml_threadpool_free(m_promptPool);
        m_promptPool = nullptr;
        throw;
    }
    computePrompt();
}

void ThreadTeam::computePrompt()
{
    use(m_promptPool, m_promptThreads);
}

void ThreadTeam::computeReply()
{
    use(m_replyPool, replyThreads());
}

void ThreadTeam::use(lm_ggml_threadpool *batches, int batchThreads)
{
    llama_attach_threadpool(m_context, m_replyPool, batches);
    llama_set_n_threads(m_context, replyThreads(), batchThreads);
}

void ThreadTeam::detach()
{
    // The context must let go of the pools before they are freed, or it would keep dangling
    // pointers.
    llama_detach_threadpool(m_context);
    if (m_replyPool != m_promptPool)
        lm_ggml_threadpool_free(m_replyPool);
    lm_ggml_threadpool_free(m_promptPool);
    m_replyPool = nullptr;
    m_promptPool = nullptr;
}

} // namespace vrell::helper
