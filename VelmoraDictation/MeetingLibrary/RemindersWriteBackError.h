#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why action items could not be added to reminders at all.
class RemindersWriteBackError : public UserFacingError {
public:
    enum class Kind {
        explicitActionRequired,
        permissionRequired,
        listUnavailable,
        invalidSelection,
        invalidAccount,
        busy,
        lookupFailed,
    };

    explicit RemindersWriteBackError(Kind kind);

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace vrell
