/*
 * Turns an error kind into the message handed to the base class, and keeps the kind for
 * comparison.
 */
#include "TranscriberError.h"

namespace vrell {
namespace {

QString describe(TranscriberError::Kind kind)
{
    switch (kind) {
    case TranscriberError::Kind::NotReady:
        return QStringLiteral("The voice model isn't ready yet.");
    }
    Q_UNREACHABLE();
}

} // namespace

TranscriberError::TranscriberError(Kind kind)
    : UserFacingError(describe(kind))
    , m_kind(kind)
{
}

} // namespace vrell
