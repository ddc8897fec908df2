/*
 * Decides from a JSON manifest whether the model files in a cache folder are usable, clears out
 * listed files that no longer match it, and writes it anew from what is on disk. Both readers go
 * through readUsableManifest(), which turns a missing, malformed or mismatched manifest into none
 * at all. Kind and size are taken from an item itself without following links, while containment
 * is judged on resolved paths. The keys and sizes that recordCompleteCache() writes must keep to
 * the rules cacheIsComplete() checks, so change the two together.
 */
#include "WhisperModelCache.h"

#include "AtomicFileWriter.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "ModelDirectories.h"
#include "ModelRepositories.h"
#include "PrivateFiles.h"
#include "WhisperPreparationError.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell::WhisperModelCache {
namespace {

constexpr qint64 manifestReadLimit = 16 * 1024 * 1024;

struct Manifest {
    QString model;
    QMap<QString, qint64> files;
};

// Missing members, wrong types and read errors that surface as exceptions all end as nullopt,
// which is what lets cacheIsComplete() promise not to throw.
std::optional<Manifest> readManifest(const QString &folder)
{
    try {
        const std::optional<QByteArray> bytes = PrivateFiles::read(
            QDir(folder).filePath(QString::fromUtf8(manifestFileName)), manifestReadLimit);
        if (!bytes)
            return std::nullopt;
        const JsonReader reader = JsonReader::parseObject(*bytes);
        Manifest manifest;
        manifest.model = reader.string(QStringLiteral("model"));
        const JsonReader files = reader.object(QStringLiteral("files"));
        for (auto member = files.object().begin(); member != files.object().end(); ++member)
            manifest.files.insert(member.key(), files.integer(member.key()));
        return manifest;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A manifest recorded for this variant with every required file listed.
std::optional<Manifest> readUsableManifest(const QString &folder)
{
    std::optional<Manifest> manifest = readManifest(folder);
    // With nullopt, cacheIsComplete() answers false and removeInvalidCachedFiles() removes
    // nothing, since no recorded sizes are left to compare with.
    if (!manifest || manifest->model != QString::fromUtf8(ModelRepositories::whisperModelName)
        || !hasRequiredFiles(manifest->files))
        return std::nullopt;
    return manifest;
}

// Uses lstat(), so a symbolic link is described as a link and not as its target. The keyword
// "struct" is needed because the function stat() hides the type's name.
std::optional<struct stat> ownAttributes(const QString &path)
{
    struct stat attributes { };
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0)
        return std::nullopt;
    return attributes;
}

// Gives nullopt as soon as one component of the path is missing, because realpath() needs the
// whole path to exist.
std::optional<QString> resolved(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// Where an absolute path leads, like realpath(), except that a missing item
// or the missing target of a link resolves as far as its folders exist: a
// broken link still names a place, inside the cache or not.
std::optional<QString> resolvedEvenIfMissing(const QString &path, int linksLeft = 40)
{
    if (std::optional<QString> real = resolved(path))
        return real;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Each folder climbed and each link followed uses up one of the 40 steps, so links that point
    // at each other end in nullopt instead of endless recursion.
    if (slash < 0 || linksLeft == 0)
        return std::nullopt;
    const std::optional<QString> folder = slash == 0 ? QStringLiteral("/")
                                                     : resolvedEvenIfMissing(path.left(slash), linksLeft - 1);
    if (!folder)
        return std::nullopt;
    const std::optional<struct stat> attributes = ownAttributes(path);
    // With "/c" linked to "/data/c" and "/c/new" missing, the folder resolves to "/data/c" and the
    // result is "/data/c/new". For an item directly below "/" the joined text starts with "//",
    // which cleanPath() reduces to one slash.
    if (!attributes)
        return QDir::cleanPath(*folder + QLatin1Char('/') + path.mid(slash + 1));
    if (!S_ISLNK(attributes->st_mode))
        return std::nullopt;
    const QString target = QFile::symLinkTarget(path);
    if (target.isEmpty())
        return std::nullopt;
    return resolvedEvenIfMissing(QDir::isAbsolutePath(target) ? target : *folder + QLatin1Char('/') + target,
                                 linksLeft - 1);
}

// The added slash keeps "/cache/models2" from counting as inside "/cache/models". The root itself
// is not inside either. Both paths must already be resolved, since this compares text only.
bool isInside(const QString &path, const QString &root)
{
    return path.startsWith(root + QLatin1Char('/'));
}

// Walks the tree below `directory` while `base` and `prefix` stay the same at every depth, so the
// keys come out relative to the cache folder. `base` must be a resolved path without a trailing
// slash.
void collectFiles(const QString &directory, const QString &base, const QString &prefix, QMap<QString, qint64> &files)
{
    const QDir dir(directory);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = dir.filePath(name);
        const std::optional<struct stat> attributes = ownAttributes(path);
        if (!attributes)
            throw FileError(path, QStringLiteral("read attributes"), errno);
        if (S_ISDIR(attributes->st_mode)) {
            collectFiles(path, base, prefix, files);
            continue;
        }
        // Links fall out here too, because lstat() reports them as neither folder nor regular
        // file. Empty files are left out because cacheIsComplete() rejects a recorded size below
        // 1.
        if (!S_ISREG(attributes->st_mode) || attributes->st_size < 1)
            continue;
        const std::optional<QString> real = resolved(path);
        if (!real || !isInside(*real, base))
            throw WhisperPreparationError::incompleteCache();
        // With base "/c/m" and prefix "models/r/v/", the file "/c/m/sub/a.bin" loses its first
        // five characters and is recorded as "models/r/v/sub/a.bin".
        files.insert(prefix + real->mid(base.size() + 1), qint64(attributes->st_size));
    }
}

} // namespace

QString modelDirectory()
{
    return QStringLiteral("models/%1/%2")
        .arg(QString::fromUtf8(ModelRepositories::whisperRepository),
             QString::fromUtf8(ModelRepositories::whisperModelName));
}

QStringList requiredFiles()
{
    return {modelDirectory() + QLatin1Char('/') + QString::fromUtf8(ModelRepositories::whisperModelFile)};
}

bool hasRequiredFiles(const QMap<QString, qint64> &files)
{
    const QStringList required = requiredFiles();
    return std::all_of(required.begin(), required.end(), [&](const QString &path) { return files.contains(path); });
}

bool isCacheResource(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The prefix test alone would let a path climb out again, as in modelDirectory() followed by
    // "/../../x".
    if (components.contains(QStringLiteral("..")))
        return false;
    return path.startsWith(modelDirectory() + QLatin1Char('/'));
}

// Files on disk that the manifest doesn't list are ignored, and contents are not read: a changed
// file of the same size still passes. The transcriber therefore adds a digest check before
// loading.
bool cacheIsComplete(const QString &folder)
{
    const std::optional<Manifest> manifest = readUsableManifest(folder);
    if (!manifest)
        return false;
    for (auto entry = manifest->files.begin(); entry != manifest->files.end(); ++entry) {
        if (!isCacheResource(entry.key()) || entry.value() < 1)
            return false;
        const std::optional<struct stat> attributes = ownAttributes(QDir(folder).filePath(entry.key()));
        if (!attributes || !S_ISREG(attributes->st_mode) || qint64(attributes->st_size) != entry.value())
            return false;
    }
    return true;
}

void removeInvalidCachedFiles(const QString &folder)
{
    const std::optional<Manifest> manifest = readUsableManifest(folder);
    if (!manifest)
        return;
    // The cache folder may itself be reached through a link, so it has to be resolved before
    // resolved item paths can be compared with it.
    const std::optional<QString> root = resolved(folder);
    if (!root)
        throw WhisperPreparationError::incompleteCache();
    for (auto entry = manifest->files.begin(); entry != manifest->files.end(); ++entry) {
        // An entry that may not name a cache file is passed over, so its path is never touched.
        if (!isCacheResource(entry.key()) || entry.value() < 1)
            continue;
        const QString path = QDir(folder).filePath(entry.key());
        const std::optional<struct stat> attributes = ownAttributes(path);
        if (!attributes)
            continue;
        if (S_ISREG(attributes->st_mode) && qint64(attributes->st_size) == entry.value())
            continue;
        // Plain resolved() would fail for a broken link, which is one of the things to be removed
        // here. A throw at a later entry doesn't bring back files removed before it.
        const std::optional<QString> real = resolvedEvenIfMissing(QFileInfo(path).absoluteFilePath());
        if (!real || !isInside(*real, *root))
            throw WhisperPreparationError::incompleteCache();
        if (!S_ISREG(attributes->st_mode) && !S_ISLNK(attributes->st_mode))
            throw WhisperPreparationError::incompleteCache();
        PrivateFiles::remove(path);
    }
}

void recordCompleteCache(const QString &folder)
{
    const QString root = modelDirectory();
    const std::optional<QString> base = resolved(QDir(folder).filePath(root));
    if (!base || !QFileInfo(*base).isDir())
        throw WhisperPreparationError::incompleteCache();
    QMap<QString, qint64> files;
    // The resolved folder is both starting point and base, so the paths cut in collectFiles() line
    // up even when the model directory is reached through a link.
    collectFiles(*base, *base, root + QLatin1Char('/'), files);
    if (!hasRequiredFiles(files))
        throw WhisperPreparationError::incompleteCache();

    QJsonObject recorded;
    for (auto entry = files.begin(); entry != files.end(); ++entry)
        recorded.insert(entry.key(), entry.value());
    const QJsonObject manifest{{QStringLiteral("model"), QString::fromUtf8(ModelRepositories::whisperModelName)},
                               {QStringLiteral("files"), recorded}};
    // Comes after the checks that can reject the folder, so a rejected one leaves an earlier
    // manifest as it was.
    AtomicFileWriter writer(QDir(folder).filePath(QString::fromUtf8(manifestFileName)),
                            ModelDirectories::stateDirectory());
    writer.append(JsonWriter::write(manifest));
    writer.commit();
}

} // namespace vrell::WhisperModelCache
