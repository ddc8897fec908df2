/*
 * Runs one model preparation at a time behind a gate shared by the whole process. Inside the gate
 * a scope object sets the hub client's offline flag and the environment variable, stays alive
 * across the awaited operation, and puts both back on return or exception. Its mutex covers only
 * the two switches, not the time between them, so it is the gate that keeps two scopes from
 * overlapping and restoring each other's values.
 */
#include "MeetingSpeechModelPreparation.h"

#include "HubClient.h"
#include "InferenceSerialGate.h"
#include "ModelGateway.h"

#include <QByteArray>
#include <mutex>
#include <optional>

namespace vrell::MeetingSpeechModelPreparation {
namespace {

const char *const offlineVariable = "HF_HUB_OFFLINE";

InferenceSerialGate &gate()
{
    static InferenceSerialGate shared;
    return shared;
}

// The offline switch and the environment change together, under one lock,
// and go back to what they were when the scope ends.
class DownloadSwitch {
public:
    explicit DownloadSwitch(bool allowDownloads)
    {
        std::lock_guard lock(mutex());
        m_wasOffline = HubClient::isOffline();
        if (qEnvironmentVariableIsSet(offlineVariable))
            m_variable = qgetenv(offlineVariable);
        HubClient::setOffline(!allowDownloads);
        if (allowDownloads)
            qunsetenv(offlineVariable);
        else
            qputenv(offlineVariable, "1");
    }

    ~DownloadSwitch()
    {
        std::lock_guard lock(mutex());
        HubClient::setOffline(m_wasOffline);
        if (m_variable)
            qputenv(offlineVariable, *m_variable);
        else
            qunsetenv(offlineVariable);
    }

    DownloadSwitch(const DownloadSwitch &) = delete;
    DownloadSwitch &operator=(const DownloadSwitch &) = delete;

private:
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }

    bool m_wasOffline = false;
    // Empty when the variable was not set at all, so the destructor removes it instead of leaving
    // an empty value behind.
    std::optional<QByteArray> m_variable;
};

} // namespace

QCoro::Task<void> run(bool allowDownloads, std::function<QCoro::Task<void>()> operation, CancellationToken token)
{
    QCoro::Task<void> running = gate().run(
        [allowDownloads, operation = std::move(operation), token]() -> QCoro::Task<void> {
            token.throwIfCancelled();
            ModelGateway::configure();
            const DownloadSwitch downloads(allowDownloads);
            QCoro::Task<void> preparing = operation();
            co_await preparing;
            // An operation that ignores the token and completes normally still ends as cancelled
            // here.
            token.throwIfCancelled();
        },
        token);
    co_await running;
}

} // namespace vrell::MeetingSpeechModelPreparation
