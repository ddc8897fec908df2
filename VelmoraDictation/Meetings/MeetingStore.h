#pragma once

#include "MeetingModels.h"
#include "SerialExecutor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace vrell {

// One account's meeting library: every record in memory, each kept as
// "meeting.json" in a private folder named by its id, with "index.json"
// summing the library up. Used from one owner thread; every file operation
// runs synchronously on the store's serial storage queue, through the
// checks of MeetingFiles. Problems are published for the views rather than
// thrown at opening; later operations throw MeetingStoreError, FileError or
// the JSON writer's error, and a save or deletion publishes its own text in
// persistenceError() before it passes any other failure on.
class MeetingStore : public QObject {
    Q_OBJECT

public:
    // Prepares base/Accounts/<account key>/Meetings and opens the library
    // there.
    MeetingStore(const QString &userID, const QString &baseDirectory, QObject *parent = nullptr);
    explicit MeetingStore(const QString &rootDirectory, QObject *parent = nullptr);
    ~MeetingStore() override;

    // Newest start first, equal starts by id text.
    const QList<MeetingIndexEntry> &entries() const { return m_entries; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    bool hasStoredMeetings() const { return m_hasStoredMeetings; }
    const QString &rootDirectory() const { return m_root; }
    bool canPersist() const { return m_canPersist; }

    QList<MeetingRecord> allRecords() const;
    std::optional<MeetingRecord> record(const QUuid &id) const;

    void save(const MeetingRecord &record);
    QString directory(const QUuid &id);
    QString audioPath(const QUuid &id, MeetingTrack track);
    void removeRecording(const QUuid &id);
    // Removes the meeting's folder, backups included, and its record.
    void deleteMeeting(const QUuid &id);
    bool isInFlight(const QUuid &id) const;
    // Ends every meeting left running by a crash or a quit as failed. Every
    // record is tried; the first failure is thrown once all were.
    void recoverInterruptedMeetings(double now);
    void markActive(const QUuid &id);
    void markInactive(const QUuid &id);
    void flush();

    // Whether the meeting's folder holds track or temporary audio entries.
    bool hasRecordingArtifacts(const QUuid &id);
    // Removes old audio no loaded record accounts for; gives the count.
    qint64 sweepAbandonedAudio(double cutoff);

    // The record check made before every save and at opening.
    static bool isValid(const MeetingRecord &record);

signals:
    void stateChanged();

private:
    void open();
    void openOnQueue();
    std::optional<QByteArray> readOrSetAside(const QString &path, const QString &text);
    void checkIndex();
    void loadMeeting(const QString &folder);
    void preserveBackup(const QString &path, const QByteArray &bytes);
    void publishEntries();
    void persistIndex();
    bool refreshStoredState();
    QString folderPath(const QUuid &id) const;
    QStringList foldersNamedBy(const QUuid &id) const;
    QByteArray encode(const MeetingRecord &record);
    void setPersistenceError(const QString &text);
    void setHasStoredMeetings(bool value);
    void runOnQueue(const std::function<void()> &work);

    QList<MeetingIndexEntry> m_entries;
    std::optional<QString> m_persistenceError;
    bool m_hasStoredMeetings = false;
    QString m_root;
    QHash<QUuid, MeetingRecord> m_records;
    // The folder each loaded record came from: its name may spell the id in
    // lower case.
    QHash<QUuid, QString> m_folders;
    QSet<QUuid> m_activeIDs;
    QSet<QUuid> m_deletedIDs;
    bool m_canPersist = true;
    // The encoded form of each segment of the meeting saved last, so that a
    // running meeting's saves do not re-encode its whole transcript.
    QUuid m_encodedRecordID;
    QHash<QUuid, std::pair<MeetingSegment, QByteArray>> m_encodedSegments;
    qsizetype m_encodedSize = 0;
    SerialExecutor m_queue;
};

} // namespace vrell
