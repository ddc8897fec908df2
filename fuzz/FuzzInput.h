#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: the input as bytes or text, and a check
// that stops the run as a finding when a property does not hold.
namespace vrell::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input read as UTF-16, so text may hold what UTF-8 cannot, such as
// lone surrogates, as text handed over inside the application can.
inline QString utf16Text(const uint8_t *data, size_t size)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes(data, size).constData()), qsizetype(size / 2));
}

inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    std::abort();
}

} // namespace vrell::fuzz
