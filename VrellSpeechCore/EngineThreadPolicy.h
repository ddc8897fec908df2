#pragma once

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
    // One recognition (Parakeet or Whisper): half the machine, at most 8,
    // beyond which the engines gain nothing.
    static int recognitionThreads();
    // The voice-activity detector scores 512 samples at a time: one thread.
    static int voiceActivityThreads();
    // The language-model helper: what a recognition and the detector leave,
    // at most 8, beyond which replies get no faster.
    static int languageModelThreads();
    // One summary request: every physical core while no meeting is being
    // recorded (prompt speed grows with each), the language model's share
    // while one is.
    static int summaryThreads(bool meetingRecording);
    // The diarizer helper: two, within a recognition's share. Its runtime's
    // threads spin while they wait, so more of them cost a busy machine
    // more than they gain.
    static int diarizerThreads();
};

} // namespace vrell
