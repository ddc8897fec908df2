#pragma once

#include "MeetingDetectedCall.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace vrell {

// The gate between noticing a call and recording it: audio is captured only
// under a grant the user gave to one offer of the current epoch. A declined,
// replaced, recorded or ended call is never offered again. The owner replaces
// the whole policy (with a new epoch) when meeting notes are switched or the
// account goes, which kills every request and grant handed out before.
class ConsentPolicy {
public:
    // An offer; `call` is absent for notes started by hand.
    struct Request {
        QString accountID;
        QUuid epoch;
        std::uint64_t sequence = 0;
        std::optional<MeetingDetectedCall> call;

        friend bool operator==(const Request &, const Request &) = default;
    };

    // An accepted offer: a copy of the request's fields.
    struct Grant {
        QString accountID;
        QUuid epoch;
        std::uint64_t sequence = 0;
        std::optional<MeetingDetectedCall> call;

        friend bool operator==(const Grant &, const Grant &) = default;
    };

    ConsentPolicy(QString accountID, bool enabled, QUuid epoch = QUuid::createUuid());

    // Makes an offer, or repeats the pending one for the same call; nothing
    // while a grant is active or for a call that must not be offered again.
    std::optional<Request> request(const std::optional<MeetingDetectedCall> &call);
    std::optional<Grant> accept(const Request &request);
    bool decline(const Request &request);
    // True when the recording under the active grant belongs to `call`, which
    // the owner must then stop.
    bool callEnded(const MeetingDetectedCall &call);
    // Consent ends; returns the grant that was active.
    std::optional<Grant> stop();
    bool permitsCapture(const Grant &grant) const;

    const QString &accountID() const { return m_accountID; }
    bool enabled() const { return m_enabled; }
    QUuid epoch() const { return m_epoch; }
    const std::optional<Request> &pendingRequest() const { return m_pendingRequest; }
    const std::optional<Grant> &activeGrant() const { return m_activeGrant; }
    std::uint64_t sequence() const { return m_sequence; }
    const QSet<MeetingDetectedCall> &suppressedCalls() const { return m_suppressedCalls; }
    const QSet<MeetingDetectedCall> &endedCalls() const { return m_endedCalls; }

private:
    bool isCurrent(const Request &request) const;

    QString m_accountID;
    bool m_enabled;
    QUuid m_epoch;
    std::optional<Request> m_pendingRequest;
    std::optional<Grant> m_activeGrant;
    std::uint64_t m_sequence = 0;
    QSet<MeetingDetectedCall> m_suppressedCalls;
    QSet<MeetingDetectedCall> m_endedCalls;
};

} // namespace vrell
