/*
 * Turns a single-shot timer into one attempt at showing an update notice: check the moment, pause,
 * take the notice, run the alert, resume. An attempt that fails its checks is not repeated here,
 * so the notice waits for another schedule() or a direct call. m_isPresenting keeps both entry
 * points out while an alert is up.
 */
#include "UpdatePresenter.h"

#include "Support/Updater.h"

namespace vrell {

UpdatePresenter::UpdatePresenter(UpdateController &updates, UpdateAlerts &alerts, Pause pause, OpenURL openURL,
                                 std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent)
    , m_updates(updates)
    , m_alerts(alerts)
    , m_pause(std::move(pause))
    , m_openURL(std::move(openURL))
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delay);
    connect(&m_delay, &QTimer::timeout, this, &UpdatePresenter::presentIfReady);
}

void UpdatePresenter::schedule()
{
    m_delay.stop();
    if (!m_isPresenting)
        m_delay.start();
}

void UpdatePresenter::cancel()
{
    m_delay.stop();
}

void UpdatePresenter::presentIfReady()
{
    if (m_isPresenting || !m_updates.pendingNotice() || m_alerts.hasModalWindow())
        return;
    // Pausing comes before taking, so a refused pause leaves the notice pending.
    const std::function<void()> resume = m_pause();
    if (!resume)
        return;
    if (const std::optional<UpdateController::Notice> notice = m_updates.takePendingNotice())
        present(*notice);
    resume();
}

void UpdatePresenter::present(const UpdateController::Notice &notice)
{
    m_isPresenting = true;
    const QString origin = Updater::defaultOrigin();
    const int choice = m_alerts.run(UpdatePrompt::alertFor(notice, Updater::currentVersion(), QUrl(origin).host()));
    // Button 0 is also the OK of the one-button alerts, so the kind is checked as well as the
    // index.
    if (notice.kind == UpdateController::Notice::Kind::Available && choice == 0 && notice.release) {
        if (!m_openURL || !m_openURL(notice.release->downloadURL))
            m_alerts.run(UpdatePrompt::openFailedAlert(origin));
    }
    m_isPresenting = false;
}

} // namespace vrell
