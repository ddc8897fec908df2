#pragma once

#include "Support/UpdateController.h"
#include "UI/Windows/UpdatePresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace vrell {

class UpdateAlerts;

// What the update schedule checks and shows its prompt with, and what it asks
// of the application around it.
struct UpdateScheduleServices {
    // Where the update controller keeps its dates; must outlive the schedule.
    QSettings &defaults;
    const Clock &clock;
    UpdateController::Fetch fetch;
    UpdateAlerts &alerts;
    // Pauses the dictation for the prompt; returns what resumes it, or an
    // empty function when the prompt must wait for its next chance.
    UpdatePresenter::Pause pauseForPrompt;
    // Whether the application is quitting; a quitting one shows no notice.
    std::function<bool()> isQuitting;
    // Quits the application once the new copy has been started.
    std::function<void()> quit;
    // Without it the download page never opens.
    UpdatePresenter::OpenURL openURL{};
    // Starts the copy now on disk once this process has exited.
    std::function<bool()> relaunch{};
    // The running executable, for noticing that an update replaced it.
    QString executablePath{};
    std::chrono::milliseconds promptDelay{2000};
    std::chrono::milliseconds interval{60000};
};

// Keeps the application up to date: owns the update controller, checks at
// start, on an interval and when asked, offers the pending notice at each
// chance, and starts the copy that replaced the running executable. Main
// thread only.
class UpdateSchedule final : public QObject {
    Q_OBJECT

public:
    // Takes note of the running executable as it is now.
    explicit UpdateSchedule(UpdateScheduleServices services, QObject *parent = nullptr);

    // Checks once without offering the result, then on every interval with
    // it; a notice that becomes pending is offered at once.
    void start();
    // Stops the interval and drops an offered notice.
    void stop();

    // An automatic check; its notice waits for the next chance.
    QCoro::Task<void> checkQuietly();
    // The user asked: the check ends in a notice, even "up to date".
    void checkOnRequest();
    // A chance for the pending notice (dropped while quitting).
    void offerNotice();
    bool isPresenting() const { return m_presenter.isPresenting(); }

    // Whether another file now stands where the running executable was.
    bool executableWasReplaced() const;
    // Starts the copy on disk and quits, even when it could not be started.
    void relaunchFromDisk();

    UpdateController &updates() { return m_updates; }
    const UpdateController &updates() const { return m_updates; }

private:
    static QCoro::Task<void> check(QPointer<UpdateSchedule> self, bool manually, bool offerAfterwards);

    UpdateScheduleServices m_services;
    UpdateController m_updates;
    UpdatePresenter m_presenter;
    QTimer m_interval;
    std::optional<quint64> m_launchedExecutableID;
};

} // namespace vrell
