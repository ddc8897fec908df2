#pragma once

#include <QObject>

class QSocketNotifier;

namespace vrell {

// Turns SIGTERM, SIGINT and SIGHUP (a session logging out, `kill`, Ctrl+C, a
// closed terminal) into a quit request on the main thread, so the
// application quits in order instead of dying mid-write. One per process,
// made first thing in main: a signal that comes before the event loop runs
// waits for it, so a quit asked for during start-up is never lost.
class TerminationRequests final : public QObject {
    Q_OBJECT

public:
    // Catches the signals at once; needs no application object yet.
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

    // Emits quitRequested() from the event loop for every signal caught, the
    // earlier ones included. Needs the application object.
    void deliver();

signals:
    void quitRequested();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vrell
