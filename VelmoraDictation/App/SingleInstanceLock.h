#pragma once

#include <QString>

namespace vrell {

// The one-instance-per-state-directory rule: an exclusive advisory lock on
// "gui.lock". The descriptor is close-on-exec, so programs the application
// starts never inherit the lock, and the system drops the lock when the
// process ends, however it ends.
class SingleInstanceLock {
public:
    static inline const QString fileName = QStringLiteral("gui.lock");

    enum class Outcome { Acquired, HeldElsewhere };

    explicit SingleInstanceLock(QString path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Opens the file (created 0600, links not followed) and tries the lock
    // without waiting. Only a lock held by someone else is HeldElsewhere;
    // every other failure throws FileError.
    Outcome tryAcquire();

    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace vrell
