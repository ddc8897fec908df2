/*
 * Encodes a settings map as indented JSON, decodes it, and registers both directions with
 * QSettings. Encoding and decoding recurse through nested lists and maps, and one undecodable part
 * makes the whole decode fail. Around them, readDevice hands undecodable bytes to KnownContents,
 * which backs them up and supplies the last known map, and writeDevice asks it first whether the
 * path may be written over. Successful reads and writes refresh that shared table, which a mutex
 * guards.
 */
#include "JsonSettingsFormat.h"

#include "AppPaths.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QDateTime>
#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <cmath>

namespace vrell::JsonSettingsFormat {
namespace {

Q_LOGGING_CATEGORY(settingsLog, "vrell.settings")

const QString dataTag = QStringLiteral("$data");
const QString dateTag = QStringLiteral("$date");
const QString objectTag = QStringLiteral("$object");
// 2^53: up to here a double holds every integer exactly.
constexpr double largestExactInteger = 9007199254740992.0;

QJsonValue encodeValue(const QVariant &value);

QJsonObject encodeMap(const QVariantMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return object;
}

bool looksTagged(const QJsonObject &object)
{
    // The same test serves both directions, so whatever decoding would take for a tag has been
    // wrapped by encoding.
    return object.size() == 1 && object.begin().key().startsWith(QLatin1Char('$'));
}

QJsonValue encodeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no infinity or NaN; they become null, which reads back as an invalid variant.
        return std::isfinite(value.toDouble()) ? QJsonValue(value.toDouble()) : QJsonValue();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(encodeValue(element));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QJsonObject object = encodeMap(value.toMap());
        // A user's map {"$data": 1} is stored as {"$object": {"$data": 1}}; unwrapped, it would be
        // decoded as a tag and refused.
        return looksTagged(object) ? QJsonValue(QJsonObject{{objectTag, object}}) : QJsonValue(object);
    }
    // Types without a case above, an invalid variant among them, are stored as null.
    default:
        return QJsonValue();
    }
}

std::optional<QVariant> decodeValue(const QJsonValue &value);

std::optional<QVariantMap> decodeMap(const QJsonObject &object)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto decoded = decodeValue(it.value());
        // A partial map is never returned, since the next write would then lose the members left
        // out.
        if (!decoded)
            return std::nullopt;
        map.insert(it.key(), *decoded);
    }
    return map;
}

std::optional<QVariant> decodeTagged(const QString &tag, const QJsonValue &content)
{
    if (tag == dataTag && content.isString()) {
        // Bad characters fail the decode instead of being skipped, which would yield altered data.
        auto result = QByteArray::fromBase64Encoding(content.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? std::optional<QVariant>(*result) : std::nullopt;
    }
    if (tag == dateTag && content.isString()) {
        const QDateTime date = QDateTime::fromString(content.toString(), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
    }
    if (tag == objectTag && content.isObject()) {
        // Goes to decodeMap, not decodeValue, which would take the wrapped object for a tag again.
        auto map = decodeMap(content.toObject());
        return map ? std::optional<QVariant>(*map) : std::nullopt;
    }
    // An unknown tag, or a known one with the wrong kind of content, makes the whole file count as
    // unreadable.
    return std::nullopt;
}

std::optional<QVariant> decodeValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // JSON numbers arrive as doubles: 3.0 becomes the integer 3, 2.5 stays a double, and so
        // does anything beyond 2^53.
        if (std::trunc(number) == number && std::fabs(number) <= largestExactInteger)
            return QVariant(qlonglong(number));
        return QVariant(number);
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &element : value.toArray()) {
            auto decoded = decodeValue(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (looksTagged(object))
            return decodeTagged(object.begin().key(), object.begin().value());
        auto map = decodeMap(object);
        return map ? std::optional<QVariant>(*map) : std::nullopt;
    }
    case QJsonValue::Null:
        // A null is a valid value, an invalid QVariant, unlike the nullopt that reports failure.
        return QVariant();
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// QSettings reads a file again whenever it changed on disk, then writes what
// it read plus its own changes. A file that stopped parsing (a hand edit gone
// wrong) would read as nothing, and the next write would keep only the keys
// just changed. So the content last read or written for each file stands in
// for an unparsable one, whose bytes are first kept as a backup; when even
// that backup fails, the file is not written over at all. The format's
// functions have no context of their own, hence one table for the process.
class KnownContents {
public:
    static KnownContents &instance()
    {
        static KnownContents contents;
        return contents;
    }

    void remember(const QString &path, const QSettings::SettingsMap &map)
    {
        const QMutexLocker locker(&m_mutex);
        m_maps.insert(path, map);
        // A file that was read or written successfully holds known content again, so an earlier
        // ban on writing ends.
        m_unsafeToWrite.remove(path);
    }

    std::optional<QSettings::SettingsMap> standIn(const QString &path, const QByteArray &unparsable)
    {
        try {
            // The backup is made before the mutex is taken, so other threads do not wait on the
            // disk.
            PrivateFiles::preserveAsBackup(path, unparsable, AppPaths::ownRootFor(path));
        } catch (const FileError &error) {
            qCWarning(settingsLog) << "An unreadable settings file could not be backed up and is left as it is:"
                                   << error.what();
            const QMutexLocker locker(&m_mutex);
            m_unsafeToWrite.insert(path);
            return std::nullopt;
        }
        qCWarning(settingsLog) << "An unreadable settings file was kept as a backup:" << path;
        const QMutexLocker locker(&m_mutex);
        const auto known = m_maps.constFind(path);
        return known == m_maps.constEnd() ? QSettings::SettingsMap() : *known;
    }

    bool mayWrite(const QString &path) const
    {
        const QMutexLocker locker(&m_mutex);
        return !m_unsafeToWrite.contains(path);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QSettings::SettingsMap> m_maps;
    QSet<QString> m_unsafeToWrite;
};

QString fileNameOf(const QIODevice &device)
{
    // QFileDevice is the common base of QFile and QSaveFile, so both give their name. Other
    // devices give an empty path, which skips the bookkeeping.
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

bool readDevice(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    const QString path = fileNameOf(device);
    auto decoded = decode(bytes);
    if (!decoded && !path.isEmpty())
        decoded = KnownContents::instance().standIn(path, bytes);
    else if (decoded && !path.isEmpty())
        KnownContents::instance().remember(path, *decoded);
    if (!decoded)
        return false;
    map = std::move(*decoded);
    return true;
}

bool writeDevice(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QString path = fileNameOf(device);
    // Set when the backup failed: the bytes on disk are the only copy, so the write is reported as
    // failed.
    if (!path.isEmpty() && !KnownContents::instance().mayWrite(path))
        return false;
    const QByteArray bytes = encode(map);
    // A short write fails before remember(), so the table keeps the last complete content.
    if (device.write(bytes) != bytes.size())
        return false;
    if (!path.isEmpty())
        KnownContents::instance().remember(path, map);
    return true;
}

} // namespace

QSettings::Format format()
{
    // Each registerFormat() call would take another format slot; the static registers once, even
    // when threads race here.
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("json"), readDevice,
                                                                          writeDevice);
    return registered;
}

QByteArray encode(const QSettings::SettingsMap &map)
{
    return JsonWriter::write(encodeMap(map), JsonWriter::Layout::Pretty);
}

std::optional<QSettings::SettingsMap> decode(const QByteArray &bytes)
{
    // A new or blank file is an empty map, not a parse error that would cause a backup.
    if (bytes.trimmed().isEmpty())
        return QSettings::SettingsMap();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return decodeMap(document.object());
}

} // namespace vrell::JsonSettingsFormat
