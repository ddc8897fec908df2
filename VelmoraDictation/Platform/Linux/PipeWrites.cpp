/*
 * Pushes a byte array into a pipe with blocking writes while SIGPIPE is held back from the calling
 * thread, so a reader that has closed its end shows up as a plain failed write.
 */
#include "PipeWrites.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vrell {

bool writeWholly(int fd, const QByteArray &bytes)
{
    // The pipe is this transfer's alone, so blocking on it is safe.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    qsizetype done = 0;
    bool written = true;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            written = false;
            break;
        }
        done += put;
    }
    // The failed write left SIGPIPE pending on this thread. It is taken here, without waiting,
    // because restoring the old mask first would deliver it.
    if (!written && errno == EPIPE) {
        const timespec now{};
        while (sigtimedwait(&brokenPipe, nullptr, &now) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

} // namespace vrell
