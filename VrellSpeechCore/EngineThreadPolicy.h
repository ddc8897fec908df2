#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vrell {

// How many threads each model runtime may use. The engines that run at the
// same time — a meeting's recogniser and voice-activity detector beside the
// language model's coach — together ask for no more threads than the
// machine has: oversubscribed, the runtimes' threads wait on each other at
// every step and an engine slows far beyond its share. The diarizer runs
// once recording has ended, within the share the recogniser had.
class EngineThreadPolicy {
public:
    // The processors this process may run on.
    static int machineThreads();
    // The physical cores among them, as the kernel's CPU topology under
    // `cpuFolder` tells; the processors when it tells nothing. Hardware
    // threads of one core share its arithmetic units, which a model's
    // prompt keeps busy.
    static int physicalCores(const std::string &cpuFolder = "/sys/devices/system/cpu");
    // One recognition's share (Parakeet or Whisper): half the machine, at
    // most 8, beyond which the engines gain nothing.
    static int recognitionThreads();
    // The team for one recognition of `seconds` of audio on a model file of
    // `modelBytes`: within the share, one thread for each slice of work
    // large enough to pay for the waits at the runtime's barriers. A short
    // utterance or a small model is done sooner by a narrow team.
    static int recognitionThreads(std::int64_t modelBytes, double seconds);
    // The voice-activity detector scores 512 samples at a time: one thread.
    static int voiceActivityThreads();
    // The language-model helper: what a recognition and the detector leave,
    // at most 8, beyond which replies get no faster.
    static int languageModelThreads();
    // The threads a running meeting's engines keep: a recognition and the
    // detector.
    static int meetingThreads();
    // One summary request, from what the machine can give now: the
    // physical cores less `reservedThreads` (what the application's own
    // engines at work keep: a meeting's, a dictation's), and no more than
    // the `idleProcessors` measured (none when unknown), but never fewer
    // than `summaryFloor()`. Prompt speed grows with each core; on a busy
    // machine a team wider than what is idle waits at every step for the
    // threads the other work displaces.
    static int summaryThreads(int reservedThreads, std::optional<double> idleProcessors);
    // The language model's share: on a machine fully busy with other work
    // (vrell-bench-summary-under-load) a team of two fell further behind
    // its fair share than a wide one, whose threads no longer spin.
    static int summaryFloor();
    // Whether a summary's threads spin while they wait (the helper's
    // count, languageModelSpinCount) or sleep at once: they spin while at
    // least `spinningIdleProcessors` are idle (or idle is unknown, or the
    // user set a count). A spinning thread that shares a processor with
    // other work burns the time slice of the thread it waits for: beside
    // other work on every core a spinning reply team of 7 made 5 tokens/s,
    // a sleeping one 15 (vrell-bench-summary-under-load).
    static bool summarySpins(std::optional<double> idleProcessors);
    static constexpr double spinningIdleProcessors = 2;
    // A summary reply's team, from the `idleProcessors` measured (none when
    // unknown): the language model's share, but while its threads spin no
    // more of them than there are idle processors, each of which then
    // waits for nobody, and on a busy machine one thread. A reply's token
    // is hundreds of small steps, each ending at a barrier: beside one busy
    // loop per core a sleeping team of 7 waited at every one for a thread
    // to be woken and made 6 tokens/s, where one thread, which never waits,
    // made 12.7 (vrell-bench-summary-under-load).
    static int summaryReplyThreads(std::optional<double> idleProcessors);
    // GOMP_SPINCOUNT for the language-model helper's runtime: the user's
    // setting when they made one, else a short spin. Its replies are a
    // graph of hundreds of small steps for every token, and threads that
    // sleep at once at each barrier made them 2.5 times slower on a
    // lightly loaded machine; on a busy machine a summary's threads sleep
    // at once instead (summarySpins).
    static std::string languageModelSpinCount();
    // The diarizer helper: two, within a recognition's share. Its runtime's
    // threads spin while they wait, so more of them cost a busy machine
    // more than they gain.
    static int diarizerThreads();
};

} // namespace vrell
