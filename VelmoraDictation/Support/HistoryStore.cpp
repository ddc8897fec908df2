/*
 * Keeps the list in memory and mirrors it to one private file through a serial queue. Construction
 * loads the file; a change edits the list, posts a snapshot for writing and emits stateChanged().
 * Clearing deletes on the same queue, so it runs after the saves already posted. Two members tie
 * this together: m_canPersist stops saving after a failed load or clear, and
 * m_persistenceGeneration makes save failures from before a clear count for nothing.
 */
#include "HistoryStore.h"

#include "AppPaths.h"
#include "DateText.h"
#include "FileDescriptor.h"
#include "JsonReader.h"
#include "MainThread.h"
#include "PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace vrell {
namespace {

const QString unreadableBackedUp = QStringLiteral(
    "An unreadable history file was preserved as a backup. Clear all history also removes this backup.");
const QString unreadableKept = QStringLiteral(
    "History could not be read or backed up. The original file has been kept.");
const QString saveFailed = QStringLiteral(
    "History could not be saved. Copy any text you want to keep before quitting.");
// 64 * 1024 * 1024 = 67,108,864 bytes, the bound passed to the read of the history file.
constexpr qint64 largestHistoryFile = 64 * 1024 * 1024;

const QString notRemoved = QStringLiteral("a history file could not be removed");
const QString notInspected = QStringLiteral("backups could not be inspected");
const QString directoryLeft = QStringLiteral("an unexpected directory was left in place");

// The history's folder and the file's name in it. Every look, read and
// removal names an entry of the folder opened once from the root the
// application keeps as its own down, following no link on the way, so a
// folder that is or becomes a link leads nothing outside.
struct HistoryFiles {
    explicit HistoryFiles(const QString &filePath)
        : folderPath(QFileInfo(filePath).path())
        , name(QFileInfo(filePath).fileName())
    {
    }

    QString folderPath;
    QString name;

    int open() const { return AppPaths::openPrivateFolder(folderPath); }

    // The backups this store kept beside the file; a user's own copies stay.
    QStringList backups(int folder) const
    {
        QStringList found;
        for (const QString &entry : PrivateFiles::list(folder, folderPath)) {
            if (PrivateFiles::isBackupOf(entry, name))
                found.append(entry);
        }
        return found;
    }

    // A save's temporary file, of the history or of a backup, is left only
    // by a process killed before its rename; none of this store's saves is
    // under way while it is removed.
    void removeLeftoverSaves(int folder) const
    {
        // The predicate picks by target name, so temporary files meant for other files in the
        // folder are not selected.
        PrivateFiles::removeLeftoverSaves(
            folder, folderPath, PrivateFiles::SaveNames::marked,
            [this](const QString &target) { return target == name || PrivateFiles::isBackupOf(target, name); });
    }
};

bool itemExists(int folder, const QString &name)
{
    struct stat status { };
    // The entry itself is looked at, not what it points to, so even a dangling link counts as
    // existing.
    return ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes one file of the history; gives the problem text when it could not.
std::optional<QString> removeItem(int folder, const QString &name)
{
    struct stat status { };
    // An entry already gone counts as removed, which lets a clear be repeated; any other failure
    // to look is a problem.
    if (::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(notRemoved);
    if (S_ISDIR(status.st_mode))
        return directoryLeft;
    try {
        PrivateFiles::remove(folder, name, name);
    } catch (const FileError &error) {
        // Covers an entry that became a directory between the look above and the removal.
        return error.code() == EISDIR ? directoryLeft : notRemoved;
    }
    return std::nullopt;
}

// Removes the history file, its backups and what killed saves left; gives
// the problems met. A folder the load refuses is refused here too, and
// nothing in it is touched.
QStringList removeHistoryFiles(const HistoryFiles &files)
{
    int opened = -1;
    try {
        opened = files.open();
    } catch (const FileError &error) {
        // Without a folder there is nothing to delete, so the clear succeeds.
        if (error.isMissingFile())
            return {};
        // Neither the file nor the backups could be reached, hence both problems.
        return {notRemoved, notInspected};
    }
    const FileDescriptor folder(opened);
    QStringList found;
    // A problem here does not end the work: the backups are still tried, and the problems are
    // gathered.
    if (auto problem = removeItem(folder.get(), files.name))
        found.append(*problem);
    try {
        for (const QString &backup : files.backups(folder.get())) {
            if (auto problem = removeItem(folder.get(), backup))
                found.append(*problem);
        }
        files.removeLeftoverSaves(folder.get());
    } catch (const FileError &) {
        found.append(notInspected);
    }
    return found;
}

} // namespace

HistoryStore::HistoryStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_queue(QStringLiteral("velmora.dictation.history"))
{
    load();
}

HistoryStore::~HistoryStore()
{
    // Saves still queued are written before the members go away.
    flush();
}

void HistoryStore::load()
{
    try {
        const HistoryFiles files(m_filePath);
        AppPaths::ensurePrivateDirectory(files.folderPath);
        const FileDescriptor folder(files.open());
        // Called from the constructor, before this store has posted a save, so no temporary file
        // of its own can be hit.
        files.removeLeftoverSaves(folder.get());
        // A backup alone also counts as stored history, even when the history file is gone.
        m_hasStoredHistory = itemExists(folder.get(), files.name) || !files.backups(folder.get()).isEmpty();
        const auto bytes = PrivateFiles::read(folder.get(), files.name, m_filePath, largestHistoryFile);
        if (!bytes)
            return;
        try {
            m_entries = HistoryEntry::decodeList(*bytes);
        } catch (const JsonDecodeError &) {
            // The bytes are backed up before any later save can replace them. If that throws
            // FileError, the outer handler takes over and saving is turned off.
            PrivateFiles::preserveAsBackup(m_filePath, *bytes, AppPaths::ownRootFor(m_filePath));
            m_hasStoredHistory = true;
            m_persistenceError = unreadableBackedUp;
        }
    } catch (const FileError &) {
        failLoading();
    }
}

void HistoryStore::failLoading()
{
    // Keeps persist() from overwriting a file that was neither read nor backed up; a successful
    // clear() turns saving on again.
    m_canPersist = false;
    m_hasStoredHistory = true;
    m_persistenceError = unreadableKept;
}

void HistoryStore::append(const HistoryEntry &entry, int limit)
{
    // A limit of zero or less means the entry is not kept, and the existing ones stay as they are.
    if (limit < 1)
        return;
    m_entries.prepend(entry);
    // With a limit of 50 and 50 entries held, the prepend makes 51 and the last, oldest one is
    // cut; a limit of 5000 is capped at 1000.
    const qsizetype cap = std::min(limit, maximumEntries);
    if (m_entries.size() > cap)
        m_entries.resize(cap);
    m_hasStoredHistory = true;
    persist();
    emit stateChanged();
}

void HistoryStore::remove(const QUuid &id)
{
    m_entries.removeIf([&](const HistoryEntry &entry) { return entry.id == id; });
    persist();
    emit stateChanged();
}

void HistoryStore::trim(int count)
{
    // Clamps to 0..1000: -3 empties the list, 5000 keeps at most 1000.
    const qsizetype kept = std::min(std::max(count, 0), maximumEntries);
    if (m_entries.size() > kept)
        m_entries.resize(kept);
    persist();
    emit stateChanged();
}

void HistoryStore::persist()
{
    if (!m_canPersist)
        return;
    m_hasStoredHistory = true;
    // The worker gets its own copy of the list and path, so the main thread may go on changing
    // m_entries while it encodes.
    const QList<HistoryEntry> snapshot = m_entries;
    const int generation = m_persistenceGeneration;
    const QPointer<HistoryStore> self(this);
    const QString path = m_filePath;
    m_queue.post([self, snapshot, generation, path] {
        try {
            AppPaths::writePrivateFile(path, HistoryEntry::encodeList(snapshot));
        } catch (const std::exception &) {
            MainThread::post([self, generation] {
                // Checked on the main thread, where the store lives: it may be gone by now, or a
                // clear() may have made this failure outdated.
                if (self && self->m_persistenceGeneration == generation) {
                    self->m_persistenceError = saveFailed;
                    emit self->stateChanged();
                }
            });
        }
    });
}

void HistoryStore::flush()
{
    m_queue.drain();
}

void HistoryStore::clear()
{
    // Raised before the flush, so failures of the saves being waited for are ignored when they
    // reach the main thread.
    ++m_persistenceGeneration;
    flush();
    const HistoryFiles files(m_filePath);
    // Removal runs on the queue, and result() blocks until it is done, so no save of this store
    // can run beside it.
    QStringList problems = m_queue.submit([files] { return removeHistoryFiles(files); }).result();
    if (problems.isEmpty()) {
        m_entries.clear();
        m_hasStoredHistory = false;
        m_canPersist = true;
        m_persistenceError.reset();
    } else {
        // Several backups may fail for the same reason; each reason is named once, in a fixed
        // order.
        problems.removeDuplicates();
        problems.sort();
        m_hasStoredHistory = true;
        // The list stays in memory but is no longer saved until a later clear() succeeds.
        m_canPersist = false;
        m_persistenceError = QStringLiteral("Some history could not be deleted: ") + problems.join(QStringLiteral("; "))
            + QStringLiteral(". Try again after checking file permissions.");
    }
    emit stateChanged();
}

QString HistoryStore::exportText() const
{
    const QLocale locale;
    QStringList blocks;
    for (const HistoryEntry &entry : m_entries) {
        QString block = DateText::abbreviatedWithShortTime(entry.date, locale) + QLatin1Char('\n') + entry.text;
        if (entry.rawText)
            block += QStringLiteral("\n\nOriginal transcript:\n") + *entry.rawText;
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n\u2014\u2014\u2014\n\n"));
}

} // namespace vrell
