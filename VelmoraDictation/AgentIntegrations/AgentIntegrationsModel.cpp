/*
 * Runs agent setup work in the background and turns its results into state for a page. refresh()
 * passes its job straight to start(), while installing and removing go through perform(), which
 * rereads the statuses after the work. start() clears the message, raises the busy flag and sends
 * the job to a pool; the job catches standard exceptions and brings everything back in an Outcome.
 * finish() then stores that on the model's thread and lowers the flag, so jobs never touch the
 * members directly.
 */
#include "AgentIntegrationsModel.h"

#include "AgentIntegrationsBundledSkills.h"
#include "PoolTask.h"

#include <QDir>
#include <QFutureWatcher>
#include <QProcessEnvironment>

namespace vrell {
namespace {

// Doubles as the list of states the user can act on: isActionable() tests for an empty title, so
// giving a state a title here also makes it installable.
QString titleOf(AgentIntegrationState state)
{
    switch (state) {
    case AgentIntegrationState::notSetUp:
        return QStringLiteral("Set up");
    case AgentIntegrationState::updateAvailable:
        return QStringLiteral("Update");
    case AgentIntegrationState::finishSetup:
        return QStringLiteral("Add skills");
    case AgentIntegrationState::repairNeeded:
        return QStringLiteral("Repair");
    default:
        return {};
    }
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

AgentIntegrationsModel::InstallerFactory AgentIntegrationsModel::defaultInstallerFactory()
{
    return [] {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        AgentIntegrationInstaller::Environment environment;
        for (const QString &key : system.keys())
            environment.insert(key, system.value(key));
        return AgentIntegrationInstaller(QDir::homePath(), environment, AgentIntegrationsBundledSkills::data());
    };
}

AgentIntegrationsModel::AgentIntegrationsModel(InstallerFactory makeInstaller, QObject *parent)
    : QObject(parent)
    , m_makeInstaller(std::move(makeInstaller))
{
}

// Returns a copy, which stays valid when apply() replaces the list. Before the first successful
// operation there are no statuses, and the result is empty.
std::optional<AgentIntegrationStatus> AgentIntegrationsModel::status(AgentPlatform platform) const
{
    for (const AgentIntegrationStatus &status : m_statuses) {
        if (status.platform == platform)
            return status;
    }
    return std::nullopt;
}

// Does not check the state or the busy flag, so a platform without an available action can be
// ticked; actionableSelection() leaves it out. A call that changes nothing emits no signal.
void AgentIntegrationsModel::setSelected(AgentPlatform platform, bool selected)
{
    if (selected == m_selected.contains(platform))
        return;
    if (selected)
        m_selected.insert(platform);
    else
        m_selected.erase(platform);
    emit changed();
}

bool AgentIntegrationsModel::isActionable(AgentIntegrationState state)
{
    return !titleOf(state).isEmpty();
}

std::vector<AgentIntegrationStatus> AgentIntegrationsModel::actionableSelection() const
{
    std::vector<AgentIntegrationStatus> result;
    for (const AgentIntegrationStatus &status : m_statuses) {
        if (m_selected.contains(status.platform) && isActionable(status.state))
            result.push_back(status);
    }
    return result;
}

// One agent gives its own title, such as "Repair". Two agents that both need a repair give "Repair
// selected", and one to set up plus one to repair give "Apply selected changes".
QString AgentIntegrationsModel::actionTitle() const
{
    const std::vector<AgentIntegrationStatus> selection = actionableSelection();
    QStringList titles;
    for (const AgentIntegrationStatus &status : selection) {
        if (!titles.contains(titleOf(status.state)))
            titles.append(titleOf(status.state));
    }
    if (titles.isEmpty())
        return QStringLiteral("Choose an agent");
    if (titles.size() > 1)
        return QStringLiteral("Apply selected changes");
    if (selection.size() == 1)
        return titles.front();
    // The general rule below would produce "Add skills selected", hence a wording of its own.
    if (titles.front() == QStringLiteral("Add skills"))
        return QStringLiteral("Add skills to selected");
    return titles.front() + QStringLiteral(" selected");
}

void AgentIntegrationsModel::refresh()
{
    if (m_busy)
        return;
    // The job captures a copy of the factory instead of `this`, so it stays usable even if the
    // model is destroyed while it runs.
    start([makeInstaller = m_makeInstaller] {
        Outcome outcome;
        try {
            outcome.statuses = makeInstaller().statuses();
        } catch (const std::exception &error) {
            outcome.failure = errorText(error);
        }
        return outcome;
    });
}

bool AgentIntegrationsModel::installSelected()
{
    // The platforms are fixed before the job starts; ticks changed during the run do not affect
    // it.
    std::vector<AgentPlatform> platforms;
    for (const AgentIntegrationStatus &status : actionableSelection())
        platforms.push_back(status.platform);
    if (platforms.empty() || m_busy)
        return false;
    return perform([platforms](const AgentIntegrationInstaller &installer) {
        int saved = 0;
        QStringList failures;
        for (AgentPlatform platform : platforms) {
            // Each agent has its own try block, so one failure does not stop the others and
            // perform() still reads the new statuses. With three agents and one failure, `saved`
            // is 2 and the message is the "Some setups" headline plus one line for the failed
            // agent, marked as an error.
            try {
                installer.install(platform);
                ++saved;
            } catch (const std::exception &error) {
                failures.append(displayName(platform) + QStringLiteral(": ") + errorText(error));
            }
        }
        const QString headline = failures.isEmpty()
            ? QStringLiteral("Setup saved. Open sign-in steps below to continue.")
            : saved > 0 ? QStringLiteral("Some setups were saved. Review the remaining agents below.")
                        : QStringLiteral("Setup could not be completed.");
        return std::pair((QStringList{headline} + failures).join(QLatin1Char('\n')), !failures.isEmpty());
    });
}

void AgentIntegrationsModel::remove(AgentPlatform platform)
{
    // An exception from the removal is caught in perform() and becomes the outcome's failure; the
    // statuses are then not read again and the old ones stay.
    perform([platform](const AgentIntegrationInstaller &installer) {
        installer.remove(platform);
        return std::pair(QStringLiteral("Removed Velmora\u2019s managed setup from ") + displayName(platform)
                             + QLatin1Char('.'),
                         false);
    });
}

// Returns false, without queueing the work, while another operation runs.
bool AgentIntegrationsModel::perform(Work work)
{
    if (m_busy)
        return false;
    start([makeInstaller = m_makeInstaller, work = std::move(work)] {
        Outcome outcome;
        try {
            const AgentIntegrationInstaller installer = makeInstaller();
            std::tie(outcome.message, outcome.isError) = work(installer);
            // Read after the work with the same installer, so the page shows what the work left
            // behind.
            outcome.statuses = installer.statuses();
        } catch (const std::exception &error) {
            outcome.failure = errorText(error);
        }
        return outcome;
    });
    return true;
}

void AgentIntegrationsModel::start(std::function<Outcome()> job)
{
    // Cleared before setBusy() emits, so listeners do not see the previous operation's message
    // beside the new busy state.
    m_message.reset();
    m_messageIsError = false;
    setBusy(true);
    // The watcher belongs to the model: a model destroyed meanwhile never
    // receives the result.
    auto *watcher = new QFutureWatcher<Outcome>(this);
    // Connected before setFuture(), so that a job that ends quickly cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher] {
        finish(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(runOnPool(std::move(job)));
}

// A failure replaces the message and keeps the last known statuses. A refresh brings no message,
// so the one cleared in start() stays empty. The busy flag falls last, and its signals announce
// all these changes together.
void AgentIntegrationsModel::finish(const Outcome &outcome)
{
    if (outcome.failure) {
        m_message = outcome.failure;
        m_messageIsError = true;
    } else {
        if (!outcome.message.isEmpty()) {
            m_message = outcome.message;
            m_messageIsError = outcome.isError;
        }
        if (outcome.statuses)
            apply(*outcome.statuses);
    }
    setBusy(false);
}

void AgentIntegrationsModel::apply(std::vector<AgentIntegrationStatus> statuses)
{
    // Must come first: the predicate below looks up platforms through status(), which reads this
    // list. An agent that was just set up and has no further action thereby loses its tick.
    m_statuses = std::move(statuses);
    std::erase_if(m_selected, [this](AgentPlatform platform) {
        const std::optional<AgentIntegrationStatus> latest = status(platform);
        return !latest || !isActionable(latest->state);
    });
}

void AgentIntegrationsModel::setBusy(bool busy)
{
    // Set before the signals, so a slot that asks busy() gets the new value.
    m_busy = busy;
    emit changed();
    emit busyChanged(busy);
}

} // namespace vrell
