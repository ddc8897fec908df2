#pragma once

#include "PolishLevel.h"
#include "Replacement.h"
#include "Snippet.h"

#include <QList>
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

    // Never fails.
    QString polish(const QString &text) const;

    static const QSet<QString> &fillers();
    static const QStringList &correctionPhrases();
    static const QMap<QString, QString> &punctuationCommands();

    static bool allowsEnglishCleanup(const QString &text, const std::optional<QString> &languageCode);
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
