#pragma once

#include "PrivateFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace vrell {

// Writes a file through a 0600 temporary file in the same directory: commit()
// syncs it and renames it over the target, so readers see the old or the new
// content, never a mix. Without commit() the temporary file is removed. The
// directory is opened once, without following a link at any level below the
// root its owner trusts, and everything after names entries in it, so a path
// swapped for a link meanwhile leads nothing elsewhere.
class AtomicFileWriter {
public:
    // Swaps what two names of the open `folder` name, atomically: 0, or -1
    // with errno set.
    using Exchange = std::function<int(int folder, const char *first, const char *second)>;

    // Writes `path`, whose folder is opened as PrivateFiles::openFolder()
    // opens it below `ownRoot`. `exchange` stands in for the system's swap
    // where a test puts another writer's renames between two of ours.
    AtomicFileWriter(QString path, const QString &ownRoot, Exchange exchange = {});
    // Writes the entry `name` of the open directory `folder` (the writer
    // keeps a descriptor of its own); `path` names the target in errors.
    AtomicFileWriter(int folder, const QString &name, QString path, Exchange exchange = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    void append(QByteArrayView bytes);
    // Puts what was appended on disk now, so that the commit after it only
    // renames: for a caller that looks at the target a last time first.
    void sync();
    void commit();
    // Like commit(), but only over the file `expected` identifies (nothing:
    // only where no file is). When another writer's file took the target's
    // place meanwhile, the newest of its files stays the target, ours is
    // removed and the answer is false; nothing of the other writer's is
    // removed.
    bool commitReplacing(const std::optional<FileIdentity> &expected);

private:
    void createTemporaryFile();
    void closeSynced();
    // Removes the temporary file and throws the failure of `operation`.
    [[noreturn]] void abandon(const char *operation);
    // Removes the new file, leaving the target as it is; always false.
    bool refuse();
    bool moveInIfAbsent();
    bool swapInIfStill(const FileIdentity &expected);
    // Puts back what another writer renamed over the target; always false.
    bool swapBack(const FileIdentity &ours);
    bool renameIfStill(const std::optional<FileIdentity> &expected);
    void removeTemporaryFile() const;

    QString m_path;
    Exchange m_exchange;
    // Owned: closed with the writer.
    int m_folder = -1;
    QByteArray m_name;
    QByteArray m_temporaryName;
    int m_fd = -1;
    bool m_synced = false;
};

} // namespace vrell
