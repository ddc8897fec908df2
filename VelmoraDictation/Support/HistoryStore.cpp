#include "HistoryStore.h"

#include "AppPaths.h"
#include "DateText.h"
#include "JsonReader.h"
#include "MainThread.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <sys/stat.h>

namespace vrell {
namespace {

const QString unreadableBackedUp = QStringLiteral(
    "An unreadable history file was preserved as a backup. Clear all history also removes this backup.");
const QString unreadableKept = QStringLiteral(
    "History could not be read or backed up. The original file has been kept.");
const QString saveFailed = QStringLiteral(
    "History could not be saved. Copy any text you want to keep before quitting.");
constexpr qint64 largestHistoryFile = 64 * 1024 * 1024;

QString directoryOf(const QString &filePath)
{
    return QFileInfo(filePath).path();
}

// Names of the backups beside the file: "<name>.bak" and "<name>.<...>.bak".
std::optional<QStringList> backupPaths(const QString &filePath)
{
    const QFileInfo file(filePath);
    const QDir directory(file.path());
    if (!directory.exists())
        return QStringList();
    if (!directory.isReadable())
        return std::nullopt;
    const QString name = file.fileName();
    QStringList paths;
    for (const QString &entry :
         directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry == name + QStringLiteral(".bak")
            || (entry.startsWith(name + QLatin1Char('.')) && entry.endsWith(QStringLiteral(".bak"))))
            paths.append(directory.filePath(entry));
    }
    return paths;
}

bool itemExists(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Removes one file of the history; gives the problem text when it could not.
std::optional<QString> removeItem(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(QStringLiteral("a history file could not be removed"));
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("an unexpected directory was left in place");
    try {
        PrivateFiles::remove(path);
    } catch (const FileError &) {
        return QStringLiteral("a history file could not be removed");
    }
    return std::nullopt;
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
    flush();
}

void HistoryStore::load()
{
    try {
        AppPaths::ensurePrivateDirectory(directoryOf(m_filePath));
        const auto backups = backupPaths(m_filePath);
        if (!backups)
            return failLoading();
        m_hasStoredHistory = itemExists(m_filePath) || !backups->isEmpty();
        const auto bytes = PrivateFiles::read(m_filePath, largestHistoryFile);
        if (!bytes)
            return;
        try {
            m_entries = HistoryEntry::decodeList(*bytes);
        } catch (const JsonDecodeError &) {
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
    m_canPersist = false;
    m_hasStoredHistory = true;
    m_persistenceError = unreadableKept;
}

void HistoryStore::append(const HistoryEntry &entry, int limit)
{
    if (limit < 1)
        return;
    m_entries.prepend(entry);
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
    const QList<HistoryEntry> snapshot = m_entries;
    const int generation = m_persistenceGeneration;
    const QPointer<HistoryStore> self(this);
    const QString path = m_filePath;
    m_queue.post([self, snapshot, generation, path] {
        try {
            AppPaths::writePrivateFile(path, HistoryEntry::encodeList(snapshot));
        } catch (const std::exception &) {
            MainThread::post([self, generation] {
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
    ++m_persistenceGeneration;
    flush();
    const QString path = m_filePath;
    QStringList problems = m_queue
                               .submit([path] {
                                   QStringList found;
                                   if (auto problem = removeItem(path))
                                       found.append(*problem);
                                   const auto backups = backupPaths(path);
                                   if (!backups)
                                       found.append(QStringLiteral("backups could not be inspected"));
                                   for (const QString &backup : backups.value_or(QStringList())) {
                                       if (auto problem = removeItem(backup))
                                           found.append(*problem);
                                   }
                                   return found;
                               })
                               .result();
    if (problems.isEmpty()) {
        m_entries.clear();
        m_hasStoredHistory = false;
        m_canPersist = true;
        m_persistenceError.reset();
    } else {
        problems.removeDuplicates();
        problems.sort();
        m_hasStoredHistory = true;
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
