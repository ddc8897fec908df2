/*
 * Mounts a size-limited tmpfs over a temporary folder and can use up its space with one filler
 * file, so that later writes there meet a full disk.
 */
#include "SmallTmpfs.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vrell::testing {
namespace {

const QString fillerName = QStringLiteral("filler");

} // namespace

SmallTmpfs::SmallTmpfs(int kilobytes)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    m_mounted = m_folder.isValid()
        && ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.constData())
            == 0;
}

SmallTmpfs::~SmallTmpfs()
{
    // Runs before m_folder is destroyed, so the folder is no longer a mount point when it is
    // removed. MNT_DETACH lets the unmount succeed even while a file in it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}

void SmallTmpfs::fill()
{
    const int descriptor = ::open(QFile::encodeName(filePath(fillerName)).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    // Whole pages first, then byte by byte into the last one.
    const QByteArray page(4096, 'x');
    // A short or failed write ends the loop; O_APPEND makes the next loop go on where this one
    // stopped.
    while (::write(descriptor, page.constData(), std::size_t(page.size())) == page.size()) { }
    while (::write(descriptor, "x", 1) == 1) { }
    ::close(descriptor);
}

void SmallTmpfs::makeRoom()
{
    QFile::remove(filePath(fillerName));
}

} // namespace vrell::testing
