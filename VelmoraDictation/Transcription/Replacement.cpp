/*
 * Converts a vocabulary entry to a JSON object and back, and whole lists through JsonListCodec,
 * which calls toJson() and fromJson() on each entry.
 */
#include "Replacement.h"

#include "JsonListCodec.h"
#include "JsonReader.h"
#include "UuidText.h"

namespace vrell {

QJsonObject Replacement::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), UuidText::format(id)},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("replacement"), replacement},
    };
}

Replacement Replacement::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    return Replacement{JsonListCodec::uuid(reader, QStringLiteral("id")), reader.string(QStringLiteral("pattern")),
                       reader.string(QStringLiteral("replacement"))};
}

QByteArray Replacement::encodeList(const QList<Replacement> &replacements)
{
    return JsonListCodec::encode(replacements);
}

QList<Replacement> Replacement::decodeList(const QByteArray &bytes)
{
    // One invalid entry throws and fails the whole list; no partial list is returned.
    return JsonListCodec::decode<Replacement>(bytes);
}

} // namespace vrell
