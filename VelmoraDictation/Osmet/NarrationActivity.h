#pragma once

namespace vrell {

// A companion narration as the status menu shows it.
enum class NarrationActivity { none, active, paused };

} // namespace vrell
