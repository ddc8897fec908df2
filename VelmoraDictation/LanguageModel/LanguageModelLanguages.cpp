/*
 * Decides by a set lookup whether a language code is among the model's languages.
 */
#include "LanguageModelLanguages.h"

#include <QSet>

namespace vrell::LanguageModelLanguages {

bool supports(const QString &languageCode)
{
    // The languages the model's makers name, by ISO 639 code.
    static const QSet<QString> languages{
        QStringLiteral("en"), QStringLiteral("zh"),  QStringLiteral("de"), QStringLiteral("fr"),  QStringLiteral("es"),
        QStringLiteral("pt"), QStringLiteral("it"),  QStringLiteral("nl"), QStringLiteral("ru"),  QStringLiteral("cs"),
        QStringLiteral("pl"), QStringLiteral("ar"),  QStringLiteral("fa"), QStringLiteral("he"),  QStringLiteral("tr"),
        QStringLiteral("ja"), QStringLiteral("ko"),  QStringLiteral("vi"), QStringLiteral("th"),  QStringLiteral("id"),
        QStringLiteral("ms"), QStringLiteral("lo"),  QStringLiteral("my"), QStringLiteral("ceb"), QStringLiteral("km"),
        QStringLiteral("tl"), QStringLiteral("fil"), QStringLiteral("hi"), QStringLiteral("bn"),  QStringLiteral("ur"),
    };
    // "pt-BR" is cut to "pt" and found, and "EN" is found as "en". Only a hyphen separates
    // subtags, so "pt_BR" stays whole and is not found; neither is an empty code.
    return languages.contains(languageCode.section(u'-', 0, 0).toLower());
}

} // namespace vrell::LanguageModelLanguages
