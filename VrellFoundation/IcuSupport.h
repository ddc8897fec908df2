#pragma once

#include <QString>
#include <unicode/unistr.h>

// Conversions between Qt's and ICU's UTF-16 strings; internal to this library.
namespace vrell::Icu {

inline icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

inline QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace vrell::Icu
