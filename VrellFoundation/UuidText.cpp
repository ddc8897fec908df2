/*
 * Converts between QUuid and its 36-character text, checking the shape before Qt parses it,
 * because QUuid::fromString also accepts braces.
 */
#include "UuidText.h"

namespace vrell::UuidText {
namespace {

bool isHexDigit(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}

} // namespace

std::optional<QUuid> parse(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        // The four dash positions split the 32 digits into groups of 8, 4, 4, 4 and 12.
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? character != QLatin1Char('-') : !isHexDigit(character))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString format(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace vrell::UuidText
