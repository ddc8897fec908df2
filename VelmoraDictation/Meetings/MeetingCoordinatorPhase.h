#pragma once

namespace vrell {

// Where an account's meeting notes coordinator stands.
enum class MeetingCoordinatorPhase { idle, offered, preparing, recording, finishing };

} // namespace vrell
