#pragma once

#include "PolishLevel.h"
#include "Replacement.h"
#include "Snippet.h"

#include <QList>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace vrell {

// Turns the raw text of a transcription into the delivered text: snippet
// expansion, filler removal, spoken corrections, user replacements, tidying,
// sentence capitals and spoken punctuation. A pure function of its input and
// these five settings; build a fresh value for every call.
struct TextPolisher {
    PolishLevel level = PolishLevel::Standard;
    QList<Replacement> replacements;
    QList<Snippet> snippets;
    bool spokenPunctuation = false;
    std::optional<QString> languageCode;

    // Never fails. `assumedLanguageCode` is the language to assume when no
    // code was reported and the recogniser gives no confident answer, as for
    // short sentences ("Thanks."); see assumedLanguage().
    QString polish(const QString &text, const std::optional<QString> &assumedLanguageCode = std::nullopt) const;

    // The language of the desktop's locale, else the recognition language
    // the user chose; nothing for the C locale without a choice.
    static std::optional<QString> assumedLanguage(const QLocale &desktop,
                                                  const std::optional<QString> &recognitionLanguage);

    static const QSet<QString> &fillers();
    static const QStringList &correctionPhrases();
    static const QMap<QString, QString> &punctuationCommands();

    static bool allowsEnglishCleanup(const QString &text, const std::optional<QString> &languageCode,
                                     const std::optional<QString> &assumedLanguageCode = std::nullopt);
    static QString removeFillers(const QString &text);
    static QString applyCorrections(const QString &text);
    static QString applyReplacements(const QString &text, const QList<Replacement> &replacements);
    static QString tidy(const QString &text, bool capitalize);
    static QString applySpokenPunctuation(const QString &text);

private:
    static QString capitalizeSentences(const QString &text);
    static QString withoutCorrectedSentences(const QString &text, const QString &phrase);
};

} // namespace vrell
