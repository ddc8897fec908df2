#pragma once

struct llama_context;
struct lm_ggml_threadpool;

namespace vrell::helper {

// The threads a context computes with, kept from one step to the next.
// Without a pool of its own the runtime sets one up and tears it down for
// every graph, that is for every generated token. A prompt is evaluated in
// batches that keep a wide team busy; a reply computes one token at a time,
// bound by memory, and a team wider than the reply's own count waits at its
// barriers for whichever thread the machine runs last (measured on the
// real-dimension model: a reply at 15 threads several times slower than at
// 7), so replies never take more than that count. Both counts may change
// between requests: a summary gets more threads than the coach beside a
// recording meeting, and a narrower reply team on a busy machine.
class ThreadTeam {
public:
    // Attaches pools to `context`, which must outlive the team: replies get
    // at most `replyThreads`, prompts `promptThreads`.
    ThreadTeam(llama_context *context, int replyThreads, int promptThreads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam &) = delete;
    ThreadTeam &operator=(const ThreadTeam &) = delete;

    // Replaces the pools when the counts differ from the current ones. A
    // reply takes `replyThreads` (0 for the team's own count), never more
    // than its own count or the prompt's.
    void resize(int promptThreads, int replyThreads);

    // Batches compute on the prompt's team: for a prompt.
    void computePrompt();
    // Batches compute on the reply's team too: a reply's batch (a guess of
    // the text a grammar forces) is a few tokens, no more work than a step.
    void computeReply();

    int replyThreads() const { return m_replyThreads; }

    // Whether waiting threads spin before they sleep, as many rounds as the
    // process started with (GOMP_SPINCOUNT), or sleep at once: on a busy
    // machine a spinning thread burns the time slice of the one it waits
    // for. The runtime reads its count afresh at every wait.
    void spin(bool spinning);
    // The rounds a waiting thread spins now.
    unsigned long long spinCount() const;
    int promptThreads() const { return m_promptThreads; }

private:
    void attach();
    void detach();
    void use(lm_ggml_threadpool *batches, int batchThreads);

    llama_context *m_context;
    lm_ggml_threadpool *m_replyPool = nullptr;
    lm_ggml_threadpool *m_promptPool = nullptr;
    int m_replyLimit;
    int m_promptThreads;
    int m_replyThreads;
    // The runtime's counts as the process started: a spinning thread's
    // rounds, and its rounds while the runtime has more threads than
    // processors.
    unsigned long long m_startingSpinCount;
    unsigned long long m_startingThrottledSpinCount;
};

} // namespace vrell::helper
