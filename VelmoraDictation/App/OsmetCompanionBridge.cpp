/*
 * Links a bridge server to a request router, and the router to whichever dictation controller is
 * current. A request passes from the server to the router, which reaches narration through
 * Control. Control asks its provider for the controller on each call instead of keeping one, so a
 * change of account needs no restart. start() builds the chain from the controller side outwards,
 * and stop() takes it down the other way round.
 */
#include "OsmetCompanionBridge.h"

#include "App/AccountDictation.h"
#include "Osmet/OsmetBridgeRouter.h"
#include "Osmet/OsmetBridgeServer.h"
#include "Osmet/OsmetBridgeTransport.h"
#include "Osmet/OsmetNarrationControl.h"
#include "Permissions/Permissions.h"
#include "Platform/PeerIdentity.h"
#include "Platform/PlatformServices.h"
#include "RecognitionMode.h"
#include "Support/SettingsStore.h"
#include "Support/Updater.h"

#include <QLoggingCategory>

namespace vrell {

namespace {
Q_LOGGING_CATEGORY(bridgeLog, "vrell.osmet")
} // namespace

// The current account's dictation controller, as the router drives it.
class OsmetCompanionBridge::Control final : public OsmetNarrationControl {
public:
    explicit Control(std::function<AccountDictation &()> dictation)
        : m_dictation(std::move(dictation))
    {
    }

    OsmetNarrationSession *narration() const override { return m_dictation().osmetNarration(); }
    void startNarration(const QUuid &id, std::function<void(const QVariantMap &)> event) override
    {
        m_dictation().startOsmetNarration(id, std::move(event));
    }
    bool modelReady() const override { return m_dictation().transcriberState().isReady(); }
    QString recognitionMode() const override
    {
        return RecognitionModes::rawValue(m_dictation().settings().recognitionMode());
    }

private:
    std::function<AccountDictation &()> m_dictation;
};

OsmetCompanionBridge::OsmetCompanionBridge(const Permissions &permissions, PeerIdentityMaker makePeerIdentity)
    : m_permissions(permissions)
    , m_makePeerIdentity(std::move(makePeerIdentity))
{
    // Without a maker, the identity comes from the transport's own companion identity. Either way
    // the maker runs in start(), not here.
    if (!m_makePeerIdentity)
        m_makePeerIdentity = [] {
            return PlatformServices::makePeerIdentity(OsmetBridgeTransport::companionIdentity());
        };
}

OsmetCompanionBridge::~OsmetCompanionBridge()
{
    stop();
}

bool OsmetCompanionBridge::start(std::function<AccountDictation &()> dictation,
                                 std::function<std::optional<QString>()> accountID, DiagnosticsRecorder &diagnostics)
{
    m_control = std::make_unique<Control>(std::move(dictation));
    m_router = std::make_unique<OsmetBridgeRouter>(OsmetBridgeRouter::Services{
        [this]() -> OsmetNarrationControl & { return *m_control; },
        std::move(accountID),
        [this] { return m_permissions.microphoneStatus() == PermissionStatus::Granted; },
        Updater::currentVersion(),
        m_clock,
    });
    // The server's callbacks capture this plain pointer rather than the owning member, which is
    // why stop() has to destroy the server before the router.
    OsmetBridgeRouter *router = m_router.get();
    m_server = std::make_unique<OsmetBridgeServer>(
        [router](const QUuid &connection, const QJsonObject &request, const OsmetBridgeServer::Reply &reply) {
            router->handle(connection, request, reply);
        },
        [router](const QUuid &connection) { router->disconnected(connection); }, m_makePeerIdentity(), diagnostics);
    try {
        m_server->start();
    } catch (const BridgeError &error) {
        // A BridgeError becomes a log line and a false result. The parts already built are taken
        // down first, so a failed start leaves all three pointers empty.
        qCInfo(bridgeLog) << "The companion bridge is not running:" << error.code();
        stop();
        return false;
    }
    return true;
}

void OsmetCompanionBridge::stop()
{
    // Users go before what they use: the server calls the router, and the router's services
    // dereference m_control. Resetting an empty pointer does nothing, so the destructor may call
    // this again after an earlier stop.
    m_server.reset();
    m_router.reset();
    m_control.reset();
}

} // namespace vrell
