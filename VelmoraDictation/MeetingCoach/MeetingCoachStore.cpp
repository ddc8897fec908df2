/*
 * Loads and saves one account's guidance as a versioned JSON document. The store remembers the
 * exact bytes it last read or wrote, and a save goes ahead only while the file still holds them. A
 * failed load or a changed file marks the store as failed, and it then refuses every later save,
 * so that a file it could not understand is not overwritten. A first save without a load performs
 * the load itself.
 */
#include "MeetingCoachStore.h"

#include "AtomicFileWriter.h"
#include "FileDescriptor.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "MeetingCoachError.h"
#include "PrivateFiles.h"
#include "Support/AccountStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

namespace {

const QString fileName = QStringLiteral("meeting-coach.json");

// Being noreturn, it can end a function that returns a value without a return statement after it.
[[noreturn]] void failStorage()
{
    throw MeetingCoachError(MeetingCoachError::Kind::storage);
}

// Links in the base path are resolved here, because checkAncestors() refuses a link at any level
// it looks at. The canonical path is empty while the directory does not exist; the cleaned
// absolute path then stands in.
QString resolvedDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// Members are initialised in the order of their declaration, each path from the one before. The
// account id has to stay last, since it is moved from after accountKey() has read it.
MeetingCoachStore::MeetingCoachStore(QString accountID, const QString &baseDirectory)
    : m_baseDirectory(resolvedDirectory(baseDirectory))
    , m_accountDirectory(m_baseDirectory + QStringLiteral("/Accounts/") + AccountStorage::accountKey(accountID))
    , m_path(m_accountDirectory + QLatin1Char('/') + fileName)
    , m_accountID(std::move(accountID))
{
}

QByteArray MeetingCoachStore::encode(const MeetingCoachGuidance &guidance)
{
    QByteArray json = JsonWriter::write(
        QJsonObject{{QStringLiteral("version"), documentVersion}, {QStringLiteral("guidance"), guidance.toJson()}});
    // Keys and numbers hold no "/" and no UTF-8 sequence contains its byte,
    // so each one found is inside a string and gets the escaped form.
    return json.replace('/', "\\/");
}

void MeetingCoachStore::checkAncestors() const
{
    for (const QString &folder : {m_baseDirectory, m_baseDirectory + QStringLiteral("/Accounts"), m_accountDirectory}) {
        struct stat status { };
        // lstat does not follow a link, so a link fails the directory test below. A missing level
        // ends the check without an error, as nothing can exist beneath it.
        if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) {
            if (errno != ENOENT)
                failStorage();
            return;
        }
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            failStorage();
    }
}

int MeetingCoachStore::openAccountFolder() const
{
    return PrivateFiles::openFolder(m_accountDirectory, m_baseDirectory);
}

std::optional<QByteArray> MeetingCoachStore::read() const
{
    return readThrough([this](int folder) { return readIn(folder); });
}

// No save of this store is under way before its opening, so a marked
// temporary file of the guidance there is one a killed save left.
std::optional<QByteArray> MeetingCoachStore::readAtOpening() const
{
    return readThrough([this](int folder) {
        PrivateFiles::removeLeftoverSaves(folder, m_accountDirectory, PrivateFiles::SaveNames::marked,
                                          [](const QString &target) { return target == fileName; });
        return readIn(folder);
    });
}

// A missing folder means that nothing has been stored yet and gives an empty result; other file
// errors become storage errors.
std::optional<QByteArray> MeetingCoachStore::readThrough(
    const std::function<std::optional<QByteArray>(int folder)> &work) const
{
    checkAncestors();
    try {
        const FileDescriptor folder(openAccountFolder());
        return work(folder.get());
    } catch (const FileError &error) {
        if (error.isMissingFile())
            return std::nullopt;
        failStorage();
    }
}

// Converting the error here keeps a failure to read the file from passing for a missing folder in
// readThrough().
std::optional<QByteArray> MeetingCoachStore::readIn(int folder) const
{
    try {
        return PrivateFiles::read(folder, fileName, m_path, maximumFileBytes);
    } catch (const FileError &) {
        failStorage();
    }
}

MeetingCoachGuidance MeetingCoachStore::decode(const QByteArray &bytes)
{
    const JsonReader document = JsonReader::parseObject(bytes);
    // Checked before the guidance is read, so another version is refused without interpreting its
    // content.
    if (document.integer(QStringLiteral("version")) != documentVersion)
        failStorage();
    MeetingCoachGuidance guidance = MeetingCoachGuidance::fromJson(
        document.object(QStringLiteral("guidance")).object());
    guidance.validate();
    return guidance;
}

MeetingCoachGuidance MeetingCoachStore::load()
{
    try {
        if (m_accountID.isEmpty())
            failStorage();
        const std::optional<QByteArray> bytes = readAtOpening();
        if (!bytes) {
            // An empty optional stands for "no file", which differs from a file of zero bytes.
            m_expected.reset();
            m_loaded = true;
            return {};
        }
        MeetingCoachGuidance guidance = decode(*bytes);
        // Set after decoding has succeeded, so content that cannot be read never becomes the
        // expected state.
        m_expected = *bytes;
        m_loaded = true;
        return guidance;
    } catch (...) {
        m_failed = true;
        failStorage();
    }
}

void MeetingCoachStore::save(const MeetingCoachGuidance &guidance)
{
    // An invalid guidance is refused before any state changes, so the store stays usable for a
    // corrected one.
    guidance.validate();
    if (m_failed)
        failStorage();
    if (!m_loaded)
        load();
    if (read() != m_expected) {
        m_failed = true;
        failStorage();
    }
    const QByteArray bytes = encode(guidance);
    // Escaping makes the stored form longer than the texts, so the size is measured on the encoded
    // bytes. The store is not marked as failed, and a smaller guidance can still be saved.
    if (bytes.size() > maximumFileBytes)
        throw MeetingCoachError(MeetingCoachError::Kind::invalidGuidance);
    writeReplacing(bytes);
    // Reached only when the write succeeded; after an exception the old bytes remain the expected
    // ones.
    m_expected = bytes;
}

// A failure in here does not mark the store as failed: the next save compares the file with the
// expected bytes again.
void MeetingCoachStore::writeReplacing(const QByteArray &bytes)
{
    try {
        PrivateFiles::ensureDirectory(m_accountDirectory, m_baseDirectory);
        // Written and checked through the folder opened once from the base
        // down, no level a link: a folder exchanged for a link meanwhile
        // leads nothing outside.
        const FileDescriptor folder(openAccountFolder());
        AtomicFileWriter writer(folder.get(), fileName, m_path);
        writer.append(bytes);
        writer.sync();
        // Another writer may have replaced the file while this one was written.
        if (readIn(folder.get()) != m_expected)
            failStorage();
        writer.commit();
    } catch (const FileError &) {
        failStorage();
    }
}

} // namespace vrell
