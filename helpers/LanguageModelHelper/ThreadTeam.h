#pragma once

struct llama_context;
struct lm_ggml_threadpool;

namespace vrell::helper {

// The threads a context computes with, kept from one step to the next.
// Without a pool of its own the runtime sets one up and tears it down for
// every graph, that is for every generated token. The count may change
// between requests: a summary gets more threads than the coach beside a
// recording meeting.
class ThreadTeam {
public:
    // Attaches a pool of `threads` to `context`, which must outlive the team.
    ThreadTeam(llama_context *context, int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam &) = delete;
    ThreadTeam &operator=(const ThreadTeam &) = delete;

    // Replaces the pool when `threads` differs from the current count.
    void resize(int threads);

private:
    void attach();
    void detach();

    llama_context *m_context;
    lm_ggml_threadpool *m_pool = nullptr;
    int m_threads;
};

} // namespace vrell::helper
