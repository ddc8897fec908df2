#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace vrell::testing {

// A process of the same user exchanging a folder with a link to a folder
// elsewhere once, the moment one of the named files in it is gone: between
// the first removal of the folder's contents and the removal of the folder
// itself, past every check made before anything is removed.
class FolderSwapOnRemoval {
public:
    FolderSwapOnRemoval(const QString &folder, const QStringList &files, const QString &link);
    // Puts the folder back at its own path and the link at the link's.
    ~FolderSwapOnRemoval();

    FolderSwapOnRemoval(const FolderSwapOnRemoval &) = delete;
    FolderSwapOnRemoval &operator=(const FolderSwapOnRemoval &) = delete;

private:
    bool exchange() const;
    bool anyRemoved() const;
    void run();

    const QByteArray m_folderPath;
    const QByteArray m_link;
    QList<QByteArray> m_files;
    int m_folder = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exchanged{false};
    std::thread m_thread;
};

} // namespace vrell::testing
