/*
 * Watches a folder from a second thread and, once one of the named files in it can no longer be
 * found, exchanges the folder's name with the link's. The constructor opens the folder before it
 * starts the thread. The destructor stops and joins the thread before it reads the outcome, so it
 * undoes only an exchange that was made.
 */
#include "FolderSwapOnRemoval.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::testing {

FolderSwapOnRemoval::FolderSwapOnRemoval(const QString &folder, const QStringList &files, const QString &link)
    : m_folderPath(QFile::encodeName(folder))
    , m_link(QFile::encodeName(link))
{
    for (const QString &file : files)
        m_files.append(QFile::encodeName(file));
    // Held from the start, so the files are looked for in this folder
    // wherever it is moved.
    m_folder = ::open(m_folderPath.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

FolderSwapOnRemoval::~FolderSwapOnRemoval()
{
    m_stop = true;
    m_thread.join();
    if (m_exchanged)
        exchange();
    if (m_folder >= 0)
        ::close(m_folder);
}

bool FolderSwapOnRemoval::exchange() const
{
    // RENAME_EXCHANGE swaps the two names in one step, so neither path is missing in between, and
    // a second call undoes the first.
    return ::renameat2(AT_FDCWD, m_folderPath.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0;
}

bool FolderSwapOnRemoval::anyRemoved() const
{
    struct stat status { };
    for (const QByteArray &file : m_files) {
        if (::fstatat(m_folder, file.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
    }
    return false;
}

void FolderSwapOnRemoval::run()
{
    // Without a descriptor a relative fstatat fails for a file that exists too, and would pass for
    // a removal.
    if (m_folder < 0)
        return;
    while (!m_stop.load()) {
        if (anyRemoved()) {
            m_exchanged = exchange();
            return;
        }
    }
}

} // namespace vrell::testing
