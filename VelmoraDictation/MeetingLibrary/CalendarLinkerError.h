#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why no calendar events could be offered for a meeting.
class CalendarLinkerError : public UserFacingError {
public:
    enum class Kind { optInRequired, permissionRequired, invalidDate };

    explicit CalendarLinkerError(Kind kind);

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace vrell
