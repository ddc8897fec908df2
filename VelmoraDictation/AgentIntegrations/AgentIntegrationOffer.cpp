/*
 * Both questions travel the same path through ask(): a pool task builds the installer and runs the
 * question, and a future watcher brings the resulting bool back to the context's thread, where the
 * callback runs. An exception never leaves the task; it turns into false.
 */
#include "AgentIntegrationOffer.h"

#include "PoolTask.h"
#include <QFutureWatcher>

namespace vrell::AgentIntegrationOffer {

namespace {

using Question = std::function<bool(const AgentIntegrationInstaller &)>;

void ask(const AgentIntegrationsModel::InstallerFactory &makeInstaller, QObject &context, Question question,
         std::function<void(bool)> answered)
{
    // The watcher belongs to the context: a context gone meanwhile never
    // hears the answer.
    auto *watcher = new QFutureWatcher<bool>(&context);
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, &context, [watcher, answered = std::move(answered)] {
        answered(watcher->result());
        watcher->deleteLater();
    });
    // The future is set after the connection is made, so even a task that finishes at once is
    // heard. The factory runs inside the try because building the installer can throw too.
    watcher->setFuture(runOnPool([makeInstaller, question = std::move(question)] {
        try {
            return question(makeInstaller());
        } catch (...) {
            return false;
        }
    }));
}

} // namespace

void askWhetherDismissed(const AgentIntegrationsModel::InstallerFactory &makeInstaller, QObject &context,
                         std::function<void(bool dismissed)> answered)
{
    ask(
        makeInstaller, context, [](const AgentIntegrationInstaller &installer) { return installer.isOfferDismissed(); },
        std::move(answered));
}

void dismiss(const AgentIntegrationsModel::InstallerFactory &makeInstaller, QObject &context,
             std::function<void()> done)
{
    // The bool is dropped below, so `done` also runs when the dismissal could not be written.
    ask(
        makeInstaller, context,
        [](const AgentIntegrationInstaller &installer) {
            installer.dismissOffer();
            return true;
        },
        [done = std::move(done)](bool) { done(); });
}

} // namespace vrell::AgentIntegrationOffer
