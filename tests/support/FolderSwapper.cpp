/*
 * Exchanges a folder's name with a link's over and over on a thread of its own, counting the
 * exchanges that succeed. The constructor waits for that count to leave zero; the destructor joins
 * the thread and then goes by whether the count is odd.
 */
#include "FolderSwapper.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>

namespace vrell::testing {

FolderSwapper::FolderSwapper(const QString &folder, const QString &link)
    : m_folder(QFile::encodeName(folder))
    , m_link(QFile::encodeName(link))
    , m_thread([this] { run(); })
{
    while (m_exchanges.load() == 0)
        std::this_thread::yield();
}

FolderSwapper::~FolderSwapper()
{
    m_stop = true;
    m_thread.join();
    // After 3 exchanges the names are still swapped and a fourth puts them back; after 2 they
    // already are.
    if (m_exchanges.load() % 2 != 0)
        exchange();
}

bool FolderSwapper::exchange()
{
    return ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0;
}

void FolderSwapper::run()
{
    while (!m_stop.load()) {
        // A failure before any success ends the loop, and the 2 stored below lets the constructor
        // return while staying even. Later failures are retried.
        if (exchange())
            ++m_exchanges;
        else if (m_exchanges.load() == 0)
            break;
    }
    // The folder is gone (or was never there): nothing to exchange.
    if (m_exchanges.load() == 0)
        m_exchanges = 2;
}

} // namespace vrell::testing
