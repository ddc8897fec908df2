#pragma once

#include "UI/Windows/UpdatePrompt.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

namespace vrell {

// Shows the update controller's pending notice as an alert at a quiet moment
// (a while after a chance is scheduled, with no other modal window up and
// once the dictation has paused for it) and opens the download page when the
// user takes the update, saying so when it cannot. Main thread only.
class UpdatePresenter final : public QObject {
    Q_OBJECT

public:
    // Pauses what the alert would interrupt and returns what resumes it
    // afterwards, or an empty function when now is not the moment.
    using Pause = std::function<std::function<void()>()>;
    using OpenURL = std::function<bool(const QUrl &)>;

    // `updates` and `alerts` must outlive the presenter; `pause` is required,
    // and without `openURL` the download page never opens.
    UpdatePresenter(UpdateController &updates, UpdateAlerts &alerts, Pause pause, OpenURL openURL,
                    std::chrono::milliseconds delay, QObject *parent = nullptr);

    // A chance for the notice once the delay has passed; a later call starts
    // the wait again. None while an alert is up.
    void schedule();
    // Drops a scheduled chance.
    void cancel();
    // Shows the pending notice now when the moment allows; returns once the
    // alert has closed.
    void presentIfReady();
    bool isPresenting() const { return m_isPresenting; }

private:
    void present(const UpdateController::Notice &notice);

    UpdateController &m_updates;
    UpdateAlerts &m_alerts;
    Pause m_pause;
    OpenURL m_openURL;
    QTimer m_delay;
    bool m_isPresenting = false;
};

} // namespace vrell
