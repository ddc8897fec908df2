#pragma once

#include "HistoryEntry.h"
#include "SerialExecutor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace vrell {

// The dictations of one account (or of the device before sign-in), newest
// first, kept in memory for the views and in one private "history.json".
// Lives on the main thread; the file is written on the store's own queue.
// An unreadable file is kept as a backup before anything replaces it. The
// temporary files of saves a killed process left go at the next load.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumEntries = 1000;

    // Loads the file synchronously.
    explicit HistoryStore(QString filePath, QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<HistoryEntry> &entries() const { return m_entries; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    bool hasStoredHistory() const { return m_hasStoredHistory; }
    const QString &filePath() const { return m_filePath; }

    void append(const HistoryEntry &entry, int limit);
    void remove(const QUuid &id);
    void trim(int count);
    // Deletes the file, its backups and what killed saves left; the list
    // empties only when all went. A folder the load refuses is left alone
    // and reported.
    void clear();
    // Returns once every write queued before the call has finished.
    void flush();
    QString exportText() const;

signals:
    void stateChanged();

private:
    void load();
    void failLoading();
    void persist();

    QString m_filePath;
    QList<HistoryEntry> m_entries;
    std::optional<QString> m_persistenceError;
    bool m_hasStoredHistory = false;
    bool m_canPersist = true;
    int m_persistenceGeneration = 0;
    SerialExecutor m_queue;
};

} // namespace vrell
