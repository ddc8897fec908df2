#include "MeetingCoachStore.h"

#include "FileDescriptor.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "MeetingCoachError.h"
#include "PrivateFiles.h"
#include "Support/AccountStorage.h"
#include "UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrell {

namespace {

const QString fileName = QStringLiteral("meeting-coach.json");

[[noreturn]] void failStorage()
{
    throw MeetingCoachError(MeetingCoachError::Kind::storage);
}

QString resolvedDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            failStorage();
        written += count;
    }
}

} // namespace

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

void MeetingCoachStore::validateAncestors(bool create) const
{
    for (const QString &folder : {m_baseDirectory, m_baseDirectory + QStringLiteral("/Accounts"), m_accountDirectory}) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat status { };
        if (::lstat(native.constData(), &status) != 0) {
            if (errno != ENOENT)
                failStorage();
            if (!create)
                return;
            try {
                AccountStorage::ensurePrivateMeetingDirectory(folder);
            } catch (const FileError &) {
                failStorage();
            }
            continue;
        }
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            failStorage();
        if (create && ::chmod(native.constData(), 0700) != 0)
            failStorage();
    }
}

std::optional<QByteArray> MeetingCoachStore::read() const
{
    validateAncestors(false);
    const FileDescriptor file(
        ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failStorage();
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || status.st_size > maximumFileBytes)
        failStorage();
    try {
        return PrivateFiles::readOpenFile(file.get(), m_path, maximumFileBytes);
    } catch (const FileError &) {
        failStorage();
    }
}

MeetingCoachGuidance MeetingCoachStore::decode(const QByteArray &bytes)
{
    const JsonReader document = JsonReader::parseObject(bytes);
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
        const std::optional<QByteArray> bytes = read();
        if (!bytes) {
            m_expected.reset();
            m_loaded = true;
            return {};
        }
        MeetingCoachGuidance guidance = decode(*bytes);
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
    if (bytes.size() > maximumFileBytes)
        throw MeetingCoachError(MeetingCoachError::Kind::invalidGuidance);
    validateAncestors(true);
    writeReplacing(bytes);
    m_expected = bytes;
}

void MeetingCoachStore::writeReplacing(const QByteArray &bytes)
{
    const QByteArray temporary = QFile::encodeName(m_accountDirectory + QStringLiteral("/.meeting-coach-")
                                                   + UuidText::format(QUuid::createUuid()) + QStringLiteral(".tmp"));
    const FileDescriptor file(
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (file.get() < 0)
        failStorage();
    try {
        // A strict umask may have taken bits the owner needs.
        if (::fchmod(file.get(), 0600) != 0)
            failStorage();
        writeAll(file.get(), bytes);
        if (::fsync(file.get()) != 0)
            failStorage();
        // Another writer may have replaced the file while this one was written.
        if (read() != m_expected)
            failStorage();
        if (::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
            failStorage();
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
}

} // namespace vrell
