#pragma once

namespace vrell {

// What the dictation phase means to the shell: only busy phases change the
// status icon.
enum class DictationStage { idle, recording, transcribing };

} // namespace vrell
