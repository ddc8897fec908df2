#pragma once

#include <qcoro/qcorotask.h>

namespace vrell {

// The threads one summary request computes with: its prompt's and its
// reply's (0 leaves the helper's own count), and whether they spin while
// they wait.
struct SummaryTeam {
    int threads = 0;
    int replyThreads = 0;
    bool spin = true;
};

// A summary request's threads, chosen as it is sent from what the machine
// can give at that moment: the processors idle over a short window, measured
// on a worker so that the calling thread never waits, and the cores the
// application's own engines at work keep.
class SummaryThreads {
public:
    // `reservedThreads`: the threads the application's engines at work
    // keep (a meeting's, a dictation's).
    static QCoro::Task<SummaryTeam> choose(int reservedThreads);
};

} // namespace vrell
