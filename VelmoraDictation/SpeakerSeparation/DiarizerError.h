#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why the diarizer could not be made ready or could not finish a recording.
// Callers turn it into their own fixed note; the text is for the logs.
class DiarizerError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace vrell
