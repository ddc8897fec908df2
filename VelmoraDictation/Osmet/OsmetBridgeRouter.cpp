/*
 * Answers bridge requests and ties one narration to the connection that started it. handle answers
 * status questions directly; start and control work on a parsed session id and refuse by throwing,
 * which handle turns into an error reply. start records connection, session and account as the
 * owner, control compares each request with that record, and the forwarder compares the account
 * again for each event. Finishing or cancelling on request leaves the record in place; a later
 * start replaces it and the owner's disconnect clears it.
 */
#include "OsmetBridgeRouter.h"

#include "BridgeError.h"
#include "NarrationClock.h"
#include "OsmetBridgeTransport.h"
#include "OsmetNarration.h"
#include "OsmetNarrationControl.h"
#include "UuidText.h"

#include <QPointer>

namespace vrell {

namespace {

QVariantMap errorReply(const QString &id, const QString &code)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("message"), code}}}};
}

QVariantMap successReply(const QString &id, const QVariantMap &result)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}};
}

} // namespace

OsmetBridgeRouter::OsmetBridgeRouter(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void OsmetBridgeRouter::handle(const QUuid &connection, const QJsonObject &request, const Send &send)
{
    const QJsonValue idValue = request.value(QStringLiteral("id"));
    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const QString id = idValue.isString() ? idValue.toString() : QString();
    const QString method = methodValue.isString() ? methodValue.toString() : QString();

    // Answered before the session id is looked at, so a companion can ask without one, even while
    // another connection owns the narration.
    if (method == QStringLiteral("capabilities") || method == QStringLiteral("status")) {
        send(successReply(id, capabilities(connection)));
        return;
    }
    const QJsonValue sessionValue = request.value(QStringLiteral("sessionId"));
    const std::optional<QUuid> sessionID = sessionValue.isString() ? UuidText::parse(sessionValue.toString())
                                                                   : std::nullopt;
    // A missing id, one that is not a string and one that does not parse all end here. The method
    // is not judged yet, so an unknown method without an id gets this code too.
    if (!sessionID) {
        send(errorReply(id, QStringLiteral("session_id_required")));
        return;
    }
    try {
        if (method == QStringLiteral("start"))
            start(connection, *sessionID, request.value(QStringLiteral("accountId")), send);
        else
            control(method, connection, *sessionID);
    } catch (const BridgeError &error) {
        send(errorReply(id, error.code()));
        return;
    } catch (...) {
        // Exceptions other than BridgeError carry no bridge code, so the companion gets one
        // general code instead of their details.
        send(errorReply(id, QStringLiteral("narration_unavailable")));
        return;
    }
    // Built after the method has run, so the state in the reply is read after the request took
    // effect.
    send(successReply(id, sessionResult(*sessionID)));
}

void OsmetBridgeRouter::start(const QUuid &connection, const QUuid &sessionID, const QJsonValue &accountID,
                              const Send &send)
{
    const std::optional<QString> account = m_services.accountID();
    // Being signed out, sending no accountId and naming a different account all give the same
    // refusal.
    if (!account || !accountID.isString() || accountID.toString() != *account)
        throw BridgeError(QStringLiteral("account_mismatch"));
    // A narration that is no longer active does not block a new start, though the controller may
    // still hold it.
    if (const OsmetNarrationSession *current = narration(); current && current->isActive())
        throw BridgeError(QStringLiteral("vrell_busy"));
    // Recorded before the start and cleared if it throws, so a failed start leaves no connection
    // with control of the session.
    m_owner = connection;
    m_ownedSessionID = sessionID;
    m_ownedAccountID = account;
    try {
        m_services.controller().startNarration(sessionID, forwarder(*account, send));
    } catch (...) {
        clearOwner();
        throw;
    }
}

void OsmetBridgeRouter::control(const QString &method, const QUuid &connection, const QUuid &sessionID)
{
    OsmetNarrationSession *current = narration();
    // The last tests catch a narration that has gone or been replaced: the owner fields can still
    // name this session while the controller holds another or none.
    if (m_owner != connection || m_ownedSessionID != sessionID || !current || current->id() != sessionID)
        throw BridgeError(QStringLiteral("session_not_owned"));
    // cancel is exempt because it ends the narration whichever account is signed in. Any other
    // method, even an unknown one, cancels it here and is then refused.
    if (method != QStringLiteral("cancel") && m_services.accountID() != m_ownedAccountID) {
        current->cancel(QStringLiteral("account_changed"));
        throw BridgeError(QStringLiteral("account_mismatch"));
    }
    if (method == QStringLiteral("pause"))
        current->pause();
    else if (method == QStringLiteral("resume"))
        current->resume();
    else if (method == QStringLiteral("finish"))
        current->finish(QStringLiteral("osmet_stop"));
    else if (method == QStringLiteral("cancel"))
        current->cancel(QStringLiteral("osmet_cancel"));
    else
        throw BridgeError(QStringLiteral("unknown_method"));
}

OsmetBridgeRouter::Send OsmetBridgeRouter::forwarder(const QString &accountID, const Send &send)
{
    // The guarded pointer lets this function outlive the router. It holds its own copy of the
    // starting account, so the comparison still works after clearOwner.
    return [self = QPointer(this), accountID, send](const QVariantMap &event) {
        if (!self)
            return;
        // Another account signed in since the start: only the narration's
        // end reaches the companion, and anything else ends it.
        if (self->m_services.accountID() == accountID
            || event.value(QStringLiteral("event")) == QStringLiteral("cancelled")) {
            send(event);
            return;
        }
        if (OsmetNarrationSession *current = self->narration())
            current->cancel(QStringLiteral("account_changed"));
    };
}

void OsmetBridgeRouter::disconnected(const QUuid &connection)
{
    // The end of another connection must not stop the owner's narration.
    if (m_owner != connection)
        return;
    if (OsmetNarrationSession *current = narration())
        current->cancel(QStringLiteral("osmet_disconnected"));
    clearOwner();
}

void OsmetBridgeRouter::clearOwner()
{
    m_owner.reset();
    m_ownedSessionID.reset();
    m_ownedAccountID.reset();
}

OsmetNarrationSession *OsmetBridgeRouter::narration() const
{
    return m_services.controller().narration();
}

QString OsmetBridgeRouter::narrationState() const
{
    const OsmetNarrationSession *current = narration();
    return current ? OsmetNarrationStates::rawValue(current->state()) : QStringLiteral("idle");
}

QVariantMap OsmetBridgeRouter::capabilities(const QUuid &connection) const
{
    // Read once, so that authenticated and accountId agree. When signed out, accountId is sent as
    // JSON null rather than left out.
    const std::optional<QString> account = m_services.accountID();
    const OsmetNarrationControl &controller = m_services.controller();
    QVariantMap result{
        {QStringLiteral("protocolVersion"), OsmetBridgeTransport::protocolVersion},
        {QStringLiteral("applicationVersion"), m_services.applicationVersion},
        {QStringLiteral("authenticated"), account.has_value()},
        {QStringLiteral("accountId"), account ? QVariant(*account) : QVariant::fromValue(nullptr)},
        {QStringLiteral("microphoneReady"), m_services.microphoneReady()},
        {QStringLiteral("modelReady"), controller.modelReady()},
        {QStringLiteral("recognitionMode"), controller.recognitionMode()},
        {QStringLiteral("processing"), QStringLiteral("on_device")},
        {QStringLiteral("maximumDurationSeconds"), OsmetNarration::maximumDurationSeconds},
        {QStringLiteral("maximumSessionWallSeconds"), int(OsmetNarration::leaseSeconds)},
        {QStringLiteral("clock"), QStringLiteral("mach_absolute_seconds")},
        {QStringLiteral("hostTimeSeconds"), m_services.clock.now()},
        {QStringLiteral("timing"), QStringLiteral("engine_segments")},
        {QStringLiteral("methods"), methods},
        {QStringLiteral("state"), narrationState()},
    };
    // Only the owning connection is given the session id; others see the state alone.
    if (m_owner == connection && m_ownedSessionID)
        result.insert(QStringLiteral("sessionId"), UuidText::format(*m_ownedSessionID));
    return result;
}

QVariantMap OsmetBridgeRouter::sessionResult(const QUuid &sessionID) const
{
    return {{QStringLiteral("sessionId"), UuidText::format(sessionID)},
            {QStringLiteral("state"), narrationState()},
            {QStringLiteral("hostTimeSeconds"), m_services.clock.now()}};
}

} // namespace vrell
