#pragma once

#include "UserFacingError.h"

namespace vrell {

// Why a meeting track stopped capturing or could not start.
class MeetingCaptureError : public UserFacingError {
public:
    enum class Kind { failed, unsupported, denied, backpressure, cancelled };

    static MeetingCaptureError failed(const QString &text) { return {Kind::failed, text}; }
    static MeetingCaptureError unsupported();
    static MeetingCaptureError denied();
    static MeetingCaptureError backpressure();
    static MeetingCaptureError cancelled();

    Kind kind() const { return m_kind; }

    // Same kind, and for `failed` the same text.
    friend bool operator==(const MeetingCaptureError &a, const MeetingCaptureError &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::failed || a.message() == b.message());
    }

private:
    MeetingCaptureError(Kind kind, const QString &text)
        : UserFacingError(text)
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

} // namespace vrell
