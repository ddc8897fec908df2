#pragma once

#include "UserFacingError.h"

namespace vrell {

// The meeting library's own refusals; errors of the file system and of the
// JSON writer pass through the store as they are.
class MeetingStoreError : public UserFacingError {
public:
    enum class Kind { unsafePath, unavailable, deleted, inFlight, invalidRecord };

    explicit MeetingStoreError(Kind kind);

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace vrell
