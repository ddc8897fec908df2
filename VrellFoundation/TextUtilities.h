#pragma once

#include <QString>
#include <QStringList>

// Text as people see it: characters are grapheme clusters, equality is NFC
// equality, case mapping is ICU's. Every caller goes through here so that the
// whole application agrees.
namespace vrell::Text {

qsizetype graphemeCount(const QString &text);
QStringList graphemeClusters(const QString &text);

QString nfc(const QString &text);
bool nfcEqual(const QString &a, const QString &b);

// Locale-independent full case folding, for caseless comparison.
QString caseFolded(const QString &text);
// Locale-independent lower-casing.
QString lowercased(const QString &text);

// Letters and marks (general categories L and M).
bool isLetterOrMark(char32_t scalar);
// Letters, marks and numbers (categories L, M and N): what counts as a word's
// character.
bool isAlphanumeric(char32_t scalar);

// Orders by Unicode code point (UTF-16 order differs above the BMP):
// negative, zero or positive like strcmp.
int compareCodePoints(const QString &a, const QString &b);

} // namespace vrell::Text
