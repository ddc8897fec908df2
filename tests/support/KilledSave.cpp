/*
 * Forks a child that writes and syncs through AtomicFileWriter and then exits without a commit,
 * while the parent waits for it and asserts that it exited with status 0.
 */
#include "KilledSave.h"

#include "AtomicFileWriter.h"
#include "PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrell::testing {

void leaveKilledSave(const QString &path, const QString &ownRoot, const QByteArray &bytes)
{
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        // Its destructor does not run: _exit ends the child without unwinding the scope.
        AtomicFileWriter writer(path, ownRoot);
        writer.append(bytes);
        writer.sync();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace vrell::testing
