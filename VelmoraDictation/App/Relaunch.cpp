#include "Relaunch.h"

#include <QFile>
#include <QProcess>
#include <sys/stat.h>

namespace vrell::Relaunch {

std::optional<quint64> executableFileID(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return static_cast<quint64>(status.st_ino);
}

QStringList helperCommand(pid_t oldProcess, const QString &executable)
{
    // Polls every 0.1 s; a process that outlives the wait is left alone and
    // the new copy, finding the lock held, only brings the old one forward.
    const int polls = static_cast<int>(std::chrono::milliseconds(longestWait).count() / 100);
    const QString script =
        QStringLiteral(
            "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt %1 ]; do sleep 0.1; i=$((i + 1)); done; exec \"$2\"")
            .arg(polls);
    return {QStringLiteral("/bin/sh"),          QStringLiteral("-c"),        script,
            QStringLiteral("velmora-relaunch"), QString::number(oldProcess), executable};
}

bool start(pid_t oldProcess, const QString &executable)
{
    QStringList command = helperCommand(oldProcess, executable);
    const QString program = command.takeFirst();
    return QProcess::startDetached(program, command);
}

} // namespace vrell::Relaunch
