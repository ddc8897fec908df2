/*
 * Turns an offer into a grant and answers whether that grant still allows recording. A request is
 * pending until it is accepted, declined, replaced, stopped or its call ends; accepting clears it
 * and sets the grant, so the two never exist together. Two sets of calls outlast both, and a call
 * found in either gets no new offer.
 */
#include "ConsentPolicy.h"

#include <limits>

namespace vrell {

ConsentPolicy::ConsentPolicy(QString accountID, bool enabled, QUuid epoch)
    : m_accountID(std::move(accountID))
    , m_enabled(enabled)
    , m_epoch(epoch)
{
}

std::optional<ConsentPolicy::Request> ConsentPolicy::request(const std::optional<MeetingDetectedCall> &call)
{
    if (!m_enabled || m_accountID.isEmpty() || m_activeGrant)
        return std::nullopt;
    if (call && (m_suppressedCalls.contains(*call) || m_endedCalls.contains(*call)))
        return std::nullopt;
    if (m_pendingRequest) {
        // The repeat keeps its sequence number, so a copy handed out earlier can still be
        // accepted.
        if (m_pendingRequest->call == call)
            return m_pendingRequest;
        // A replaced offer is not made again.
        if (m_pendingRequest->call)
            m_suppressedCalls.insert(*m_pendingRequest->call);
    }
    // Refuses instead of wrapping to 0, since a reused number could make an old request equal a
    // new one.
    if (m_sequence == std::numeric_limits<std::uint64_t>::max())
        return std::nullopt;
    ++m_sequence;
    m_pendingRequest = Request{m_accountID, m_epoch, m_sequence, call};
    return m_pendingRequest;
}

bool ConsentPolicy::isCurrent(const Request &request) const
{
    // The comparison includes the sequence, so a replaced offer fails even when account and epoch
    // match.
    return request.accountID == m_accountID && request.epoch == m_epoch && m_pendingRequest
        && *m_pendingRequest == request && !(request.call && m_endedCalls.contains(*request.call));
}

std::optional<ConsentPolicy::Grant> ConsentPolicy::accept(const Request &request)
{
    if (!m_enabled || m_activeGrant || !isCurrent(request))
        return std::nullopt;
    const Grant grant{request.accountID, request.epoch, request.sequence, request.call};
    m_pendingRequest.reset();
    m_activeGrant = grant;
    if (grant.call)
        m_suppressedCalls.insert(*grant.call);
    return grant;
}

bool ConsentPolicy::decline(const Request &request)
{
    if (!isCurrent(request))
        return false;
    if (request.call)
        m_suppressedCalls.insert(*request.call);
    m_pendingRequest.reset();
    return true;
}

bool ConsentPolicy::callEnded(const MeetingDetectedCall &call)
{
    // The ended set alone blocks further offers, so the suppressed entry can go.
    m_endedCalls.insert(call);
    m_suppressedCalls.remove(call);
    if (m_pendingRequest && m_pendingRequest->call == call)
        m_pendingRequest.reset();
    // A grant for notes started by hand has no call and never matches here; it lasts until stop().
    if (m_activeGrant && m_activeGrant->call == call) {
        m_activeGrant.reset();
        return true;
    }
    return false;
}

std::optional<ConsentPolicy::Grant> ConsentPolicy::stop()
{
    if (m_pendingRequest && m_pendingRequest->call)
        m_suppressedCalls.insert(*m_pendingRequest->call);
    m_pendingRequest.reset();
    const auto grant = m_activeGrant;
    if (grant && grant->call)
        m_suppressedCalls.insert(*grant->call);
    m_activeGrant.reset();
    return grant;
}

bool ConsentPolicy::permitsCapture(const Grant &grant) const
{
    return m_enabled && grant.accountID == m_accountID && grant.epoch == m_epoch && m_activeGrant
        && *m_activeGrant == grant;
}

} // namespace vrell
