#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace vrell::testing {

// A process of the same user exchanging a folder with a link to a folder
// elsewhere, as fast as it can, while the code under test works on it.
class FolderSwapper {
public:
    // Returns once the first exchange is made (or the folder is found gone).
    FolderSwapper(const QString &folder, const QString &link);
    // Leaves the folder (or what became of it) at its own path and the link
    // at the link's.
    ~FolderSwapper();

    FolderSwapper(const FolderSwapper &) = delete;
    FolderSwapper &operator=(const FolderSwapper &) = delete;

private:
    bool exchange();
    void run();

    const QByteArray m_folder;
    const QByteArray m_link;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_exchanges{0};
    std::thread m_thread;
};

} // namespace vrell::testing
