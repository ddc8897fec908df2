/*
 * Takes an exclusive flock on one file and keeps the descriptor open, since closing it in the
 * destructor is what gives the lock up.
 */
#include "SingleInstanceLock.h"

#include "PrivateFiles.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vrell {

SingleInstanceLock::SingleInstanceLock(QString path)
    : m_path(std::move(path))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SingleInstanceLock::Outcome SingleInstanceLock::tryAcquire()
{
    // A retry after HeldElsewhere reuses the descriptor opened the first time.
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            // Copied at once, because building the error may overwrite errno.
            const int code = errno;
            throw FileError::fromErrno(m_path, "open", code);
        }
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Outcome::Acquired;
    const int code = errno;
    if (code == EWOULDBLOCK)
        return Outcome::HeldElsewhere;
    throw FileError::fromErrno(m_path, "flock", code);
}

} // namespace vrell
