#pragma once

#include <QObject>

class QSocketNotifier;

namespace vrell {

// Turns SIGTERM and SIGINT (a session logging out, `kill`, Ctrl+C) into a
// quit request on the main thread, so the application quits in order
// instead of dying mid-write. One per process.
class TerminationRequests final : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

signals:
    void quitRequested();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vrell
