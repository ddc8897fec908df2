/*
 * Tries a non-blocking flock() every 5 ms until it succeeds, fails outright or patience runs out.
 */
#include "FolderLock.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <sys/file.h>
#include <thread>

namespace vrell {

FolderLock::FolderLock(int folder, std::chrono::milliseconds patience)
    : m_folder(folder)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (::flock(m_folder, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        // Only another holder or an interrupting signal is worth a retry; the first attempt
        // precedes this test, even with zero patience.
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FolderLock::~FolderLock()
{
    if (m_held)
        ::flock(m_folder, LOCK_UN);
}

} // namespace vrell
