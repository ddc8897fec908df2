#pragma once

#include <QLocale>
#include <QString>

namespace vrell::LanguageDisplayNames {

// The name of the language `tag` (a BCP 47 tag, with its region when it has
// one) in the language of `locale`, for example "pt-BR" in German
// "Portugiesisch (Brasilien)"; the tag itself when no name is known.
QString name(const QString &tag, const QLocale &locale);

} // namespace vrell::LanguageDisplayNames
