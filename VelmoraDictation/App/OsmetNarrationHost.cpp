/*
 * Checks whether a narration may begin, then runs it as a session on the recorder and transcriber
 * it was given. start() does not repeat the checks of throwIfRefused(), so that has to be called
 * first. finish() and cancel() go to the latest session and do nothing before the first one.
 */
#include "OsmetNarrationHost.h"

#include "App/AuthorizationProvider.h"
#include "App/SpeechSource.h"
#include "Permissions/Permissions.h"
#include "Support/SettingsStore.h"

#include <QPointer>

namespace vrell {

OsmetNarrationHost::OsmetNarrationHost(Services services, std::function<void(OsmetNarrationState)> stateChanged,
                                       QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_stateChanged(std::move(stateChanged))
{
}

OsmetNarrationHost::~OsmetNarrationHost() = default;

bool OsmetNarrationHost::microphoneGranted() const
{
    return m_services.permissions.microphoneStatus() == PermissionStatus::Granted;
}

void OsmetNarrationHost::throwIfRefused(bool dictationIsBusy) const
{
    // The order decides which code is reported when several reasons apply: signed out while
    // dictation is busy gives sign_in_required.
    if (!m_services.authorization.isAuthorized())
        throw BridgeError(QStringLiteral("sign_in_required"));
    if (dictationIsBusy || isActive() || !m_services.makeNarration)
        throw BridgeError(QStringLiteral("vrell_busy"));
    if (!m_services.speech.transcriber()->state().isReady())
        throw BridgeError(QStringLiteral("model_not_ready"));
    if (!microphoneGranted())
        throw BridgeError(QStringLiteral("microphone_permission_required"));
}

void OsmetNarrationHost::start(const QUuid &id, std::function<void(const QVariantMap &)> event)
{
    // The session keeps the callbacks below, so they guard against the host being gone: the state
    // is then dropped, and the permission check answers false.
    QPointer<OsmetNarrationHost> self(this);
    // The session is stored before it is started, so session() and isActive() already refer to it
    // if a state arrives during the start.
    m_session = m_services.makeNarration(OsmetNarrationSetup{
        id, m_services.recorder, m_services.speech.transcriber(), m_services.settings.microphoneUID(), std::move(event),
        [self](OsmetNarrationState state) {
            if (self && self->m_stateChanged)
                self->m_stateChanged(state);
        },
        [self] { return self && self->m_services.authorization.isAuthorized() && self->microphoneGranted(); }});
    m_session->start();
}

void OsmetNarrationHost::finish(const QString &reason)
{
    if (m_session)
        m_session->finish(reason);
}

void OsmetNarrationHost::cancel(const QString &reason)
{
    if (m_session)
        m_session->cancel(reason);
}

} // namespace vrell
