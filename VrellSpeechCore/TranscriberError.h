/*
 * Defines an error whose kind fixes its message, so callers can test the kind instead of the text.
 */
#pragma once

#include "UserFacingError.h"

namespace vrell {

// The one error every engine shares.
class TranscriberError : public UserFacingError {
public:
    enum class Kind { NotReady };

    explicit TranscriberError(Kind kind);
    static TranscriberError notReady() { return TranscriberError(Kind::NotReady); }

    Kind kind() const { return m_kind; }
    // The message follows from the kind, so it needs no comparison.
    friend bool operator==(const TranscriberError &a, const TranscriberError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace vrell
