#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why the meeting's own speech models cannot serve a request yet.
class MeetingSpeechError : public UserFacingError {
public:
    enum class Kind { notPrepared, preparing };

    explicit MeetingSpeechError(Kind kind);
    Kind kind() const { return m_kind; }

    static QString description(Kind kind);

    friend bool operator==(const MeetingSpeechError &a, const MeetingSpeechError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace vrell
