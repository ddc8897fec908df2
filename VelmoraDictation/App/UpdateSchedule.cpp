/*
 * Runs update checks and passes their notices to the presenter. Checks at start, on the interval
 * and on request share one coroutine, and notices reach the presenter through offerNotice(), which
 * turns to cancelling once the application is quitting. The executable's file id taken at
 * construction is what later shows that an update replaced it.
 */
#include "UpdateSchedule.h"

#include "Relaunch.h"
#include "Support/Updater.h"

#include <QLoggingCategory>

namespace vrell {

namespace {

Q_LOGGING_CATEGORY(updateScheduleLog, "vrell.shell")

} // namespace

UpdateSchedule::UpdateSchedule(UpdateScheduleServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_updates(m_services.defaults, Updater::currentVersion(), Updater::runningSystemVersion(), m_services.clock,
                m_services.fetch)
    , m_presenter(m_updates, m_services.alerts, m_services.pauseForPrompt, m_services.openURL, m_services.promptDelay)
    , m_launchedExecutableID(Relaunch::executableFileID(m_services.executablePath))
{
    m_interval.setInterval(m_services.interval);
}

void UpdateSchedule::start()
{
    // Connected before the first check, so a notice that check makes pending is not missed.
    connect(&m_updates, &UpdateController::pendingNoticeChanged, this, &UpdateSchedule::offerNotice);
    check(this, false, false);
    connect(&m_interval, &QTimer::timeout, this, [this] { check(this, false, true); });
    m_interval.start();
}

void UpdateSchedule::stop()
{
    m_interval.stop();
    m_presenter.cancel();
}

QCoro::Task<void> UpdateSchedule::checkQuietly()
{
    return check(this, false, false);
}

void UpdateSchedule::checkOnRequest()
{
    check(this, true, false);
}

QCoro::Task<void> UpdateSchedule::check(QPointer<UpdateSchedule> self, bool manually, bool offerAfterwards)
{
    QCoro::Task<void> check = self->m_updates.check(manually);
    co_await check;
    // The schedule may be gone once the wait ends.
    if (self && offerAfterwards)
        self->offerNotice();
}

void UpdateSchedule::offerNotice()
{
    if (m_services.isQuitting())
        m_presenter.cancel();
    else
        m_presenter.schedule();
}

bool UpdateSchedule::executableWasReplaced() const
{
    // Without an id from construction there is nothing to compare, so the answer is false.
    return m_launchedExecutableID && Relaunch::executableFileID(m_services.executablePath) != m_launchedExecutableID;
}

void UpdateSchedule::relaunchFromDisk()
{
    // A missing relaunch function counts as a failed start.
    if (!m_services.relaunch || !m_services.relaunch())
        qCWarning(updateScheduleLog) << "The updated copy could not be started";
    m_services.quit();
}

} // namespace vrell
