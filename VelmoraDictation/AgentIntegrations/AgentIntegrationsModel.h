#pragma once

#include "AgentIntegrationInstaller.h"
#include "AgentIntegrationStatus.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace vrell {

// The agent integrations page's state: the latest status of each agent, the
// agents the user ticked, a busy flag and a message. Lives on the main
// thread; every installer call runs on a background thread with an installer
// built afresh for that operation, and one operation runs at a time.
class AgentIntegrationsModel final : public QObject {
    Q_OBJECT

public:
    // Called once per operation on its background thread; may throw.
    using InstallerFactory = std::function<AgentIntegrationInstaller()>;

    // The user's home folder, the process environment read at each call and
    // the built-in skills.
    static InstallerFactory defaultInstallerFactory();

    explicit AgentIntegrationsModel(InstallerFactory makeInstaller = defaultInstallerFactory(),
                                    QObject *parent = nullptr);

    const std::vector<AgentIntegrationStatus> &statuses() const { return m_statuses; }
    std::optional<AgentIntegrationStatus> status(AgentPlatform platform) const;
    const std::set<AgentPlatform> &selected() const { return m_selected; }
    void setSelected(AgentPlatform platform, bool selected);
    bool busy() const { return m_busy; }
    const std::optional<QString> &message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }

    static bool isActionable(AgentIntegrationState state);
    // The selected statuses whose state can be acted on, in platform order.
    std::vector<AgentIntegrationStatus> actionableSelection() const;
    QString actionTitle() const;

    // Each is dropped while an operation runs.
    void refresh();
    // Whether an operation was started: nothing is selected or one runs.
    bool installSelected();
    void remove(AgentPlatform platform);

signals:
    // Any property changed.
    void changed();
    void busyChanged(bool busy);

private:
    struct Outcome {
        QString message;
        bool isError = false;
        std::optional<std::vector<AgentIntegrationStatus>> statuses;
        std::optional<QString> failure;
    };
    using Work = std::function<std::pair<QString, bool>(const AgentIntegrationInstaller &)>;

    bool perform(Work work);
    void start(std::function<Outcome()> job);
    void finish(const Outcome &outcome);
    void apply(std::vector<AgentIntegrationStatus> statuses);
    void setBusy(bool busy);

    InstallerFactory m_makeInstaller;
    std::vector<AgentIntegrationStatus> m_statuses;
    std::set<AgentPlatform> m_selected;
    bool m_busy = false;
    std::optional<QString> m_message;
    bool m_messageIsError = false;
};

} // namespace vrell
