/*
 * Keeps one account's meetings in memory and on disk, one folder per meeting with a record file,
 * next to an index of them all. Opening checks the index but builds the list from the meeting
 * files, so a lost or damaged index costs no meeting. A save writes the meeting file, then updates
 * the records in memory, the sorted entries and the index, in that order. File work is posted to a
 * queue while the caller waits, which lets queued work use the members without a lock. Failed
 * preparation or opening turns saving off, and the changing methods then refuse.
 */
#include "MeetingStore.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "MeetingFiles.h"
#include "MeetingJson.h"
#include "MeetingStoreError.h"
#include "ReferenceDate.h"
#include "Support/AccountStorage.h"
#include "UuidText.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <future>

namespace vrell {
namespace {

const QString indexName = QStringLiteral("index.json");
const QString recordName = QStringLiteral("meeting.json");

// These texts reach the user through m_persistenceError; interruptedText instead goes into a
// record's failureMessage and is saved with it.
const QString indexBackupText = QStringLiteral(
    "An unreadable meeting index was backed up. The library was recovered from meeting files.");
const QString meetingBackupText = QStringLiteral(
    "An unreadable meeting was preserved as a private backup. Delete all meetings also removes backups.");
const QString openingFailedText = QStringLiteral(
    "Meeting files could not be read safely. The original files have been kept.");
const QString preparationText = QStringLiteral("The account's meeting directory could not be made private.");
const QString saveFailedText = QStringLiteral(
    "Meeting notes could not be saved completely. Copy any text you want to keep before quitting.");
const QString deleteFailedText = QStringLiteral(
    "Some meeting files could not be deleted. Try again after checking file permissions.");
const QString interruptedText = QStringLiteral("Recording was interrupted. Any saved transcript is available.");

[[noreturn]] void refuse(MeetingStoreError::Kind kind)
{
    throw MeetingStoreError(kind);
}

bool isFinite(double value)
{
    return std::isfinite(value);
}

// Newest start first. Equal starts fall back to the id's text, so the order does not depend on how
// m_records iterates. The sort needs comparable dates, and isValid() keeps a NaN start out of
// m_records.
bool precedes(const MeetingIndexEntry &a, const MeetingIndexEntry &b)
{
    if (a.startedAt != b.startedAt)
        return a.startedAt > b.startedAt;
    return UuidText::format(a.id) < UuidText::format(b.id);
}

// The library's own files and the backups made of them: an atomic write's
// temporary file of one of these names is ours to remove.
bool isOwnFileOf(const QString &target, const QString &name)
{
    // The 5 stands for the dot after the name and the four characters of ".bak". For "index.json"
    // (10 characters) and a 36-character id the target has 51, so mid(11, 36) cuts out exactly the
    // id.
    return target == name
        || (target.startsWith(name + QLatin1Char('.')) && target.endsWith(QStringLiteral(".bak"))
            && UuidText::parse(target.mid(name.size() + 1, target.size() - name.size() - 5)));
}

// Decodes each entry just to see whether it can be decoded; the values are dropped, since the
// entries are rebuilt from the meeting files. Another version number counts as unreadable too.
bool isIndex(const QByteArray &bytes)
{
    try {
        const JsonReader reader = JsonReader::parseObject(bytes);
        reader.objects(QStringLiteral("entries"), MeetingJson::decodeIndexEntry);
        return reader.integer(QStringLiteral("version")) == 1;
    } catch (const JsonDecodeError &) {
        return false;
    }
}

// Exact field equality: what decides whether a segment's bytes still hold.
bool sameStoredForm(const MeetingSegment &a, const MeetingSegment &b)
{
    // The segment's own operator== compares texts by their NFC forms. Using it here would keep the
    // old bytes when a text changed just in its composition, and that change would never reach the
    // file.
    return a.id == b.id && a.track == b.track && a.speakerID == b.speakerID && a.start == b.start && a.end == b.end
        && a.text == b.text && a.rawText == b.rawText && a.confidence == b.confidence
        && a.languageCode == b.languageCode;
}

} // namespace

// Opens the account's library even when its directory could not be prepared, so that stored
// meetings can still be read.
MeetingStore::MeetingStore(const QString &userID, const QString &baseDirectory, QObject *parent)
    : QObject(parent)
    , m_root(MeetingFiles::standardized(baseDirectory + QStringLiteral("/Accounts/")
                                        + AccountStorage::accountKey(userID) + QStringLiteral("/Meetings")))
    , m_queue(QStringLiteral("velmora.vrell.meetings.storage"))
{
    bool prepared = true;
    try {
        AccountStorage::prepareMeetingsDirectory(userID, baseDirectory);
    } catch (const std::exception &) {
        prepared = false;
    }
    open();
    // Applied after open(), so the preparation message replaces whatever message the opening left,
    // and saving is off even when the opening worked.
    if (!prepared) {
        m_canPersist = false;
        setPersistenceError(preparationText);
    }
}

MeetingStore::MeetingStore(const QString &rootDirectory, QObject *parent)
    : QObject(parent)
    , m_root(MeetingFiles::standardized(rootDirectory))
    , m_queue(QStringLiteral("velmora.vrell.meetings.storage"))
{
    open();
}

MeetingStore::~MeetingStore() = default;

// Runs the work on the storage queue and blocks until it is done; an exception thrown there is
// rethrown to the caller. The blocking is what allows the lambdas to capture locals by reference:
// they outlive the work because finished.get() has not returned yet.
void MeetingStore::runOnQueue(const std::function<void()> &work)
{
    std::promise<void> done;
    auto finished = done.get_future();
    m_queue.post([&work, &done] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

// Failures end here instead of leaving the constructor: the store exists either way, but without
// saving. Records loaded before the failure stay out of m_entries, because publishEntries() is
// skipped.
void MeetingStore::open()
{
    try {
        runOnQueue([this] { openOnQueue(); });
        publishEntries();
    } catch (const std::exception &) {
        m_canPersist = false;
        // What is on disk is unknown after a failed opening, so the store assumes that something
        // is there rather than report an empty library.
        m_hasStoredMeetings = true;
        setPersistenceError(openingFailedText);
    }
}

void MeetingStore::openOnQueue()
{
    // Nothing of this library is being saved yet, so a temporary file of a
    // save is what a killed process left behind.
    MeetingFiles::prepareRoot(m_root);
    // Each cleanup names its own targets: index files in the root here, meeting files in each
    // folder below. Temporaries of other files are left alone.
    MeetingFiles::removeStaleTemporaries(m_root, m_root,
                                         [](const QString &target) { return isOwnFileOf(target, indexName); });
    checkIndex();
    MeetingFiles::prepareRoot(m_root);
    for (const QString &folder : MeetingFiles::meetingDirectories(m_root)) {
        MeetingFiles::removeStaleTemporaries(folder, m_root,
                                             [](const QString &target) { return isOwnFileOf(target, recordName); });
        loadMeeting(folder);
    }
    m_hasStoredMeetings = !MeetingFiles::list(m_root, m_root).isEmpty();
}

// The file's bytes, or nothing when it is missing or too large to read; a
// file too large is moved aside as a backup, so it is neither read nor
// copied again, and reported with `text`.
std::optional<QByteArray> MeetingStore::readOrSetAside(const QString &path, const QString &text)
{
    try {
        return MeetingFiles::readFile(path, m_root);
    } catch (const std::exception &error) {
        // Any other read error goes up to open(), which turns saving off, so a file that merely
        // could not be read is not overwritten later.
        if (!MeetingFiles::isOverReadLimit(error))
            throw;
    }
    MeetingFiles::moveAsideAsBackup(path, m_root);
    // Set directly and not through setPersistenceError(), because this runs on the queue; open()
    // emits stateChanged through publishEntries() once the queued work is done.
    m_persistenceError = text;
    return std::nullopt;
}

void MeetingStore::checkIndex()
{
    const QString path = m_root + QLatin1Char('/') + indexName;
    const auto bytes = readOrSetAside(path, indexBackupText);
    // A missing index is no error, and one that was set aside has been reported already.
    if (!bytes || isIndex(*bytes))
        return;
    // The unreadable index itself stays in place until the next persistIndex() writes over it, so
    // its bytes must be copied first.
    preserveBackup(path, *bytes);
    m_persistenceError = indexBackupText;
}

// Takes a meeting in only when its file decodes, its id matches the folder name and isValid()
// accepts it. Otherwise the file stays where it is, a backup is kept beside it, and opening goes
// on with the next folder.
void MeetingStore::loadMeeting(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + recordName;
    const auto bytes = readOrSetAside(path, meetingBackupText);
    if (!bytes)
        return;
    const auto folderID = UuidText::parse(QFileInfo(folder).fileName());
    try {
        MeetingRecord record = MeetingJson::recordFromBytes(*bytes);
        // A folder name that is no id leaves folderID empty, which equals no record id. If two
        // folders spell the same id, the later one replaces the earlier in both maps, so record
        // and folder stay a pair.
        if (record.id == folderID && isValid(record)) {
            // Later saves and the deletion use the folder as it is spelled.
            m_folders.insert(record.id, folder);
            m_records.insert(record.id, std::move(record));
            return;
        }
    } catch (const JsonDecodeError &) {
        // Unreadable: kept below like a foreign or invalid record.
    }
    preserveBackup(path, *bytes);
    m_persistenceError = meetingBackupText;
}

// Keeps the bytes of an unreadable file beside it, unless a backup there
// already holds exactly them: the same bad file met at every opening must
// not pile up copies.
void MeetingStore::preserveBackup(const QString &path, const QByteArray &bytes)
{
    const QFileInfo file(path);
    const QString folder = file.path();
    const QString prefix = file.fileName() + QLatin1Char('.');
    for (const QString &name : MeetingFiles::list(folder, m_root)) {
        if (!name.startsWith(prefix) || !name.endsWith(QStringLiteral(".bak")))
            continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        const auto found = MeetingFiles::attributes(candidate, m_root);
        // Only a regular file with a single link counts as an existing backup; anything else under
        // such a name is passed over, and a new backup is written if no other matches.
        if (!found || found->type != MeetingFiles::ItemType::regularFile || found->linkCount != 1)
            continue;
        try {
            if (MeetingFiles::readFile(candidate, m_root) == bytes)
                return;
        } catch (const std::exception &error) {
            // A file set aside for its size holds other bytes.
            if (!MeetingFiles::isOverReadLimit(error))
                throw;
        }
    }
    // The fresh id gives each backup its own name, so earlier ones are not overwritten, and it
    // makes the name one that isOwnFileOf() recognizes.
    const QString backup = path + QLatin1Char('.') + UuidText::format(QUuid::createUuid()) + QStringLiteral(".bak");
    MeetingFiles::write(bytes, backup, m_root);
}

// Follows the order of m_entries, newest meeting first, as m_records itself is not sorted that
// way.
QList<MeetingRecord> MeetingStore::allRecords() const
{
    QList<MeetingRecord> records;
    records.reserve(m_entries.size());
    for (const MeetingIndexEntry &entry : m_entries) {
        const auto found = m_records.constFind(entry.id);
        if (found != m_records.constEnd())
            records.append(*found);
    }
    return records;
}

// Hands out a copy: changes to it reach the store when it is passed to save().
std::optional<MeetingRecord> MeetingStore::record(const QUuid &id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.constEnd() ? std::nullopt : std::optional(*found);
}

// The rules for loading and saving alike. A record that broke them could be written but would be
// treated as unreadable at the next opening, so save() refuses it beforehand.
bool MeetingStore::isValid(const MeetingRecord &record)
{
    if (!isFinite(record.startedAt) || !isFinite(record.updatedAt))
        return false;
    // Written as a negated >= so that a NaN end is refused too, since every comparison with NaN is
    // false. An end equal to the start passes.
    if (record.endedAt && (!(*record.endedAt >= record.startedAt) || !isFinite(*record.endedAt)))
        return false;
    // Segment ids must be unique because encode() finds a segment's stored bytes by id alone.
    QSet<QUuid> segmentIDs;
    segmentIDs.reserve(record.segments.size());
    for (const MeetingSegment &segment : record.segments) {
        if (segmentIDs.contains(segment.id))
            return false;
        segmentIDs.insert(segment.id);
    }
    for (const MeetingSegment &segment : record.segments) {
        // A segment from 3.0 to 3.0 passes, one from 3.0 to 2.5 does not. The finite checks are
        // needed besides the comparisons, which NaN would slip through.
        if (!isFinite(segment.start) || segment.start > segment.end || segment.start < 0 || !isFinite(segment.end))
            return false;
    }
    if (record.notes) {
        QSet<QUuid> itemIDs;
        for (const MeetingActionItem &item : record.notes->actionItems) {
            if (itemIDs.contains(item.id))
                return false;
            itemIDs.insert(item.id);
        }
    }
    return true;
}

// The spelling found on disk wins over the standard one; otherwise a save could start a second
// folder for the same meeting.
QString MeetingStore::folderPath(const QUuid &id) const
{
    return m_folders.value(id, m_root + QLatin1Char('/') + UuidText::format(id));
}

// The first folder is listed whether or not it exists, so the caller has to check. The others are
// further spellings of the same id found in the root.
QStringList MeetingStore::foldersNamedBy(const QUuid &id) const
{
    QStringList folders{folderPath(id)};
    for (const QString &name : MeetingFiles::list(m_root, m_root)) {
        const QString folder = m_root + QLatin1Char('/') + name;
        if (UuidText::parse(name) == id && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// The record's bytes as the JSON writer makes them, with the transcript put
// together from the segments' stored forms: a segment is encoded once, when
// it is new or changed, not at every save of a growing meeting.
QByteArray MeetingStore::encode(const MeetingRecord &record)
{
    // The cache serves one record at a time. Removed segments leave their entries behind, so it is
    // emptied when it outgrows the transcript: with 100 segments, once it holds more than 264.
    if (record.id != m_encodedRecordID || m_encodedSegments.size() > 2 * record.segments.size() + 64) {
        m_encodedSegments.clear();
        m_encodedRecordID = record.id;
    }
    MeetingRecord withoutTranscript = record;
    withoutTranscript.segments = {};
    const QByteArray rest = MeetingJson::recordBytes(withoutTranscript);
    // Only the record's own "segments" member holds an array under that
    // name, and the writer leaves it empty here.
    static constexpr QByteArrayView emptyTranscript("\"segments\":[]");
    // The split falls between the two brackets. The pattern has 13 characters, so a match at 20
    // gives 32: the first part ends with "[" and the rest begins with "]". A text holding the same
    // characters cannot match, because JSON escapes its quotes. This relies on the writer putting
    // no spaces there.
    const qsizetype split = rest.indexOf(emptyTranscript) + emptyTranscript.size() - 1;
    QByteArray bytes;
    // The previous save's size is a close guess for a growing meeting.
    bytes.reserve(m_encodedSize + rest.size() + 4096);
    bytes.append(QByteArrayView(rest).first(split));
    bool first = true;
    for (const MeetingSegment &segment : record.segments) {
        auto known = m_encodedSegments.find(segment.id);
        if (known == m_encodedSegments.end() || !sameStoredForm(known->first, segment))
            known = m_encodedSegments.insert(segment.id, {segment, JsonWriter::write(MeetingJson::encode(segment))});
        if (!first)
            bytes.append(',');
        bytes.append(known->second);
        first = false;
    }
    bytes.append(QByteArrayView(rest).sliced(split));
    m_encodedSize = bytes.size();
    return bytes;
}

// A refusal throws without touching the persistence error, as nothing went wrong on disk; a
// failure while writing sets it and is thrown on.
void MeetingStore::save(const MeetingRecord &record)
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    if (m_deletedIDs.contains(record.id))
        refuse(MeetingStoreError::Kind::deleted);
    if (!isValid(record))
        refuse(MeetingStoreError::Kind::invalidRecord);
    try {
        // Called before runOnQueue() and not inside it, because directory() posts its own work to
        // the queue and waits for it.
        const QString folder = directory(record.id);
        runOnQueue([&] { MeetingFiles::write(encode(record), folder + QLatin1Char('/') + recordName, m_root); });
        // Reached only after the meeting file was written, so a failed write leaves the previous
        // record in memory. If just the index write fails, the call still throws although the
        // meeting is saved and listed.
        m_records.insert(record.id, record);
        publishEntries();
        setHasStoredMeetings(true);
        persistIndex();
    } catch (const std::exception &) {
        setPersistenceError(saveFailedText);
        throw;
    }
}

// Creates the folder when needed. Refusing deleted ids here keeps a late save or audio path from
// bringing a deleted meeting's folder back.
QString MeetingStore::directory(const QUuid &id)
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    if (m_deletedIDs.contains(id))
        refuse(MeetingStoreError::Kind::deleted);
    const QString folder = folderPath(id);
    runOnQueue([&] {
        MeetingFiles::prepareRoot(m_root);
        MeetingFiles::validate(folder, m_root);
        MeetingFiles::ensurePrivateFolder(folder, m_root);
    });
    return folder;
}

// Makes sure the folder exists but does not create the audio file; the path is checked before
// anyone gets to write to it.
QString MeetingStore::audioPath(const QUuid &id, MeetingTrack track)
{
    const QString file = directory(id) + QLatin1Char('/') + MeetingTracks::audioFileName(track);
    MeetingFiles::validate(file, m_root);
    return file;
}

void MeetingStore::removeRecording(const QUuid &id)
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    if (isInFlight(id))
        refuse(MeetingStoreError::Kind::inFlight);
    const auto found = record(id);
    if (!found)
        return;
    const QString folder = folderPath(id);
    // The audio goes before the record changes: if the removal throws, the record still says that
    // a recording is kept. An id without a record returns earlier and removes nothing.
    runOnQueue([&] { MeetingFiles::removeAudio(folder, m_root); });
    MeetingRecord changed = *found;
    changed.recordingKept = false;
    changed.recordingExpiresAt.reset();
    save(changed);
}

void MeetingStore::deleteMeeting(const QUuid &id)
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    if (isInFlight(id))
        refuse(MeetingStoreError::Kind::inFlight);
    // Marked before any file is touched, so that no later save can recreate the folder. The mark
    // stays when the deletion fails; deleting again is still possible, because this method does
    // not check it.
    m_deletedIDs.insert(id);
    try {
        // Every spelling of the id names the meeting when the library opens,
        // so every such folder goes, and only after all of them passed.
        runOnQueue([&] {
            MeetingFiles::prepareRoot(m_root);
            QStringList existing;
            for (const QString &folder : foldersNamedBy(id)) {
                MeetingFiles::validate(folder, m_root);
                // A meeting that never got a folder is skipped here, and its deletion goes on to
                // the records in memory.
                if (!MeetingFiles::attributes(folder, m_root))
                    continue;
                MeetingFiles::validateTree(folder, m_root);
                existing.append(folder);
            }
            for (const QString &folder : existing)
                MeetingFiles::removeTree(folder, m_root);
        });
        // Memory follows the disk: if a removal throws, the meeting stays listed and can be
        // deleted again.
        m_records.remove(id);
        m_folders.remove(id);
        if (id == m_encodedRecordID)
            m_encodedSegments.clear();
        publishEntries();
        persistIndex();
        setHasStoredMeetings(refreshStoredState());
    } catch (const std::exception &) {
        setPersistenceError(deleteFailedText);
        throw;
    }
}

// Writes m_entries as they stand, so publishEntries() has to run first or the index would describe
// the state before the change.
void MeetingStore::persistIndex()
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    QJsonArray entries;
    for (const MeetingIndexEntry &entry : m_entries)
        entries.append(MeetingJson::encode(entry));
    const QByteArray bytes = JsonWriter::write(
        QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), entries}});
    runOnQueue([&] { MeetingFiles::write(bytes, m_root + QLatin1Char('/') + indexName, m_root); });
}

// Looks for anything besides the index, which persistIndex() has just written. A leftover index
// backup or unreadable meeting therefore still counts as stored.
bool MeetingStore::refreshStoredState()
{
    bool holdsMore = false;
    runOnQueue([&] {
        const QStringList names = MeetingFiles::list(m_root, m_root);
        holdsMore = std::any_of(names.begin(), names.end(), [](const QString &name) { return name != indexName; });
    });
    return holdsMore;
}

// Either sign is enough: the mark set by markActive(), or a stored status that says work is under
// way, as after an interrupted run.
bool MeetingStore::isInFlight(const QUuid &id) const
{
    if (m_activeIDs.contains(id))
        return true;
    const auto found = m_records.constFind(id);
    return found != m_records.constEnd() && MeetingStatuses::isInFlight(found->status);
}

// Settles meetings whose stored status says work is under way though nobody has marked them
// active. One failed save does not stop the others; the first failure is thrown at the end.
void MeetingStore::recoverInterruptedMeetings(double now)
{
    std::exception_ptr firstFailure;
    // Iterates over copies, since each save() changes m_records and replaces m_entries.
    for (MeetingRecord record : allRecords()) {
        if (!MeetingStatuses::isInFlight(record.status) || m_activeIDs.contains(record.id))
            continue;
        if (record.status == MeetingStatus::summarizing) {
            // Only a finished meeting is summarized: it keeps what it was.
            record.status = record.statusBeforeSummary && !MeetingStatuses::isInFlight(*record.statusBeforeSummary)
                ? *record.statusBeforeSummary
                : MeetingStatus::completed;
            record.statusBeforeSummary.reset();
            // With a start of 1000 and a clock set back to 900 this gives 1000, so the update is
            // not dated before the meeting began.
            record.updatedAt = std::max(now, record.startedAt);
            try {
                save(record);
            } catch (...) {
                if (!firstFailure)
                    firstFailure = std::current_exception();
            }
            continue;
        }
        record.status = MeetingStatus::failed;
        // A start after `now` (the clock was set back) would make the end
        // earlier than the start, which no save accepts.
        if (!record.endedAt)
            record.endedAt = record.startedAt > now ? record.startedAt : now;
        record.updatedAt = now;
        record.failureMessage = interruptedText;
        try {
            save(record);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

// The mark lives in memory only, so no meeting is active after a restart. While it is set,
// deletion and removal of the recording are refused, and recovery and the audio sweep pass the
// meeting over.
void MeetingStore::markActive(const QUuid &id)
{
    m_activeIDs.insert(id);
}

void MeetingStore::markInactive(const QUuid &id)
{
    m_activeIDs.remove(id);
}

// Returns once an empty piece of work has had its turn on the queue.
void MeetingStore::flush()
{
    runOnQueue([] {});
}

// Looks at the files themselves, not at the record's recordingKept, and counts temporary audio as
// well. A missing folder means none.
bool MeetingStore::hasRecordingArtifacts(const QUuid &id)
{
    bool found = false;
    const QString folder = folderPath(id);
    runOnQueue([&] {
        MeetingFiles::validate(folder, m_root);
        if (!MeetingFiles::attributes(folder, m_root))
            return;
        const QStringList names = MeetingFiles::list(folder, m_root);
        found = std::any_of(names.begin(), names.end(), [](const QString &name) {
            return MeetingFiles::isRecordingFileName(name) || MeetingFiles::isTemporaryAudioName(name);
        });
    });
    return found;
}

// Removes old audio that no meeting accounts for and returns how many files went. Folders of
// active or unfinished meetings are skipped. A folder with a loaded record loses just temporary
// audio; one without any meeting file loses recordings too.
qint64 MeetingStore::sweepAbandonedAudio(double cutoff)
{
    if (!m_canPersist)
        refuse(MeetingStoreError::Kind::unavailable);
    qint64 count = 0;
    runOnQueue([&] {
        MeetingFiles::prepareRoot(m_root);
        for (const QString &folder : MeetingFiles::meetingDirectories(m_root)) {
            const QUuid id = *UuidText::parse(QFileInfo(folder).fileName());
            if (m_activeIDs.contains(id))
                continue;
            const auto loaded = m_records.constFind(id);
            const bool hasRecord = loaded != m_records.constEnd();
            if (hasRecord && MeetingStatuses::isInFlight(loaded->status))
                continue;
            const QStringList names = MeetingFiles::list(folder, m_root);
            // The dot after the name also catches the backups, such as meeting.json followed by an
            // id and ".bak".
            const bool holdsMeetingFile = std::any_of(names.begin(), names.end(), [](const QString &name) {
                return name == recordName || name.startsWith(recordName + QLatin1Char('.'));
            });
            // A meeting file that did not load, or its backup: its audio
            // stays with it.
            if (!hasRecord && holdsMeetingFile)
                continue;
            for (const QString &name : names) {
                const bool temporary = MeetingFiles::isTemporaryAudioName(name);
                if (!temporary && !MeetingFiles::isRecordingFileName(name))
                    continue;
                // A loaded record's tracks are retention's to remove.
                if (hasRecord && !temporary)
                    continue;
                const QString entry = folder + QLatin1Char('/') + name;
                MeetingFiles::validate(entry, m_root);
                const MeetingFiles::ItemAttributes item = MeetingFiles::requireAttributes(entry, m_root);
                // Without a modification time the age cannot be judged, so the file stays.
                if (item.type != MeetingFiles::ItemType::regularFile || !item.modified.isValid())
                    continue;
                // Both are seconds since the reference date. With a cutoff of 5000 a file from
                // 5000 is removed and one from 5001 stays.
                if (ReferenceDate::secondsSinceReference(item.modified) > cutoff)
                    continue;
                MeetingFiles::removeFile(entry, m_root);
                ++count;
            }
        }
    });
    return count;
}

// Rebuilds the whole list from m_records instead of patching it, so the two cannot drift apart,
// and signals even when the result is the same.
void MeetingStore::publishEntries()
{
    QList<MeetingIndexEntry> entries;
    entries.reserve(m_records.size());
    for (const MeetingRecord &record : std::as_const(m_records))
        entries.append(MeetingIndexEntry::of(record));
    std::sort(entries.begin(), entries.end(), precedes);
    m_entries = std::move(entries);
    emit stateChanged();
}

void MeetingStore::setPersistenceError(const QString &text)
{
    m_persistenceError = text;
    emit stateChanged();
}

// Signals on a real change only, unlike setPersistenceError(), which signals even when the same
// text is set again.
void MeetingStore::setHasStoredMeetings(bool value)
{
    if (m_hasStoredMeetings == value)
        return;
    m_hasStoredMeetings = value;
    emit stateChanged();
}

} // namespace vrell
