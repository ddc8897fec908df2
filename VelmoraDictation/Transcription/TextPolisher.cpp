/*
 * Runs dictated text through a fixed chain of string passes. polish() first looks for a snippet,
 * which ends the work at once, then decides one time, on the trimmed text, whether the
 * English-only passes may run, and keeps that answer to the end. The removing passes leave stray
 * blanks and marks behind and count on tidy() to clear them. Spoken punctuation comes after
 * tidy(), which would otherwise trim away line feeds dictated at the end of the text.
 */
#include "TextPolisher.h"

#include "IcuRegularExpression.h"
#include "LanguageRecognizer.h"
#include "TextUtilities.h"

#include <QRegularExpression>
#include <algorithm>

namespace vrell {
namespace {

const QString english = QStringLiteral("en");
// The bound is inclusive: a hypothesis at exactly 0.9 is confident.
constexpr double confidentProbability = 0.9;

bool hasNonAsciiLetter(const QString &text)
{
    // Code points rather than UTF-16 units, so a letter stored as a surrogate pair is judged as
    // one character.
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return scalar > 127 && Text::isLetterOrMark(scalar); });
}

// Only the single most likely hypothesis counts. With "en" reported by the
// recogniser only a confident other language refuses; without a code a
// confident answer decides, and where there is none the assumed language.
bool recognizerAccepts(const QString &text, bool reportedEnglish, bool assumedEnglish)
{
    const auto hypothesis = LanguageRecognizer::dominantLanguage(text);
    const bool confident = hypothesis && hypothesis->probability >= confidentProbability;
    // With "en" reported, "de" at 0.8 still passes and "de" at 0.95 refuses; no hypothesis at all
    // passes too.
    if (reportedEnglish)
        return !(confident && hypothesis->code != english);
    if (confident)
        return hypothesis->code == english;
    return assumedEnglish;
}

QString withoutLeadingSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    return text.mid(start);
}

// Line feeds stay, so a break that was just written survives the next command.
void chopTrailingSpacesAndTabs(QString &text)
{
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
}

// The replacement is a template in which "$1" means the first group; literal text has to go
// through escapedTemplate() first.
QString replacingAll(const QString &text, const QString &pattern, const QString &replacementTemplate)
{
    return IcuRegularExpression(pattern).replaceAll(text, replacementTemplate);
}

} // namespace

const QSet<QString> &TextPolisher::fillers()
{
    // removeFillers() joins these words into its pattern unescaped, so an entry must hold no
    // character that is special in a regular expression.
    static const QSet<QString> table{
        QStringLiteral("um"),  QStringLiteral("uh"),  QStringLiteral("uhm"),
        QStringLiteral("umm"), QStringLiteral("uhh"), QStringLiteral("erm"),
        QStringLiteral("mhm"), QStringLiteral("hmm"), QStringLiteral("mm"),
    };
    return table;
}

const QStringList &TextPolisher::correctionPhrases()
{
    static const QStringList table{QStringLiteral("scratch that"), QStringLiteral("no wait"),
                                   QStringLiteral("strike that")};
    return table;
}

const QMap<QString, QString> &TextPolisher::punctuationCommands()
{
    // Keys must be lower case with single blanks between words, the form in which
    // applySpokenPunctuation() looks them up.
    static const QMap<QString, QString> table{
        {QStringLiteral("new paragraph"), QStringLiteral("\n\n")},
        {QStringLiteral("new line"), QStringLiteral("\n")},
        {QStringLiteral("comma"), QStringLiteral(",")},
        {QStringLiteral("period"), QStringLiteral(".")},
        {QStringLiteral("full stop"), QStringLiteral(".")},
        {QStringLiteral("question mark"), QStringLiteral("?")},
        {QStringLiteral("exclamation mark"), QStringLiteral("!")},
        {QStringLiteral("exclamation point"), QStringLiteral("!")},
        {QStringLiteral("semicolon"), QStringLiteral(";")},
        {QStringLiteral("semi colon"), QStringLiteral(";")},
        {QStringLiteral("colon"), QStringLiteral(":")},
    };
    return table;
}

QString TextPolisher::polish(const QString &input, const std::optional<QString> &assumedLanguageCode) const
{
    // The snippet is matched against the untrimmed input, and its text is returned as stored,
    // whatever the level and language.
    if (auto expansion = Snippet::expand(input, snippets))
        return *expansion;
    QString text = input.trimmed();
    if (text.isEmpty())
        return QString();
    const bool isEnglish = allowsEnglishCleanup(text, languageCode, assumedLanguageCode);
    if (level != PolishLevel::Off) {
        if (isEnglish)
            text = removeFillers(text);
        // User replacements run in any language, after the corrections, so they never work on a
        // sentence that is about to be discarded.
        if (level == PolishLevel::Standard) {
            if (isEnglish)
                text = applyCorrections(text);
            text = applyReplacements(text, replacements);
        }
        text = tidy(text, isEnglish);
    }
    // Commands work even with the level Off, but then without new capitals. Otherwise "hello
    // period how are you" leaves tidy() as "Hello period how are you", becomes "Hello. how are
    // you" here and needs the second capitalising for "How".
    if (isEnglish && spokenPunctuation) {
        text = applySpokenPunctuation(text);
        if (level != PolishLevel::Off)
            text = capitalizeSentences(text);
    }
    return text;
}

std::optional<QString> TextPolisher::assumedLanguage(const QLocale &desktop,
                                                     const std::optional<QString> &recognitionLanguage)
{
    if (desktop.language() != QLocale::C && desktop.language() != QLocale::AnyLanguage) {
        const QString code = QLocale::languageToCode(desktop.language(), QLocale::ISO639Part1);
        // A language without a two-letter code gives an empty string here and falls through to the
        // recognition language.
        if (!code.isEmpty())
            return code;
    }
    return recognitionLanguage;
}

bool TextPolisher::allowsEnglishCleanup(const QString &text, const std::optional<QString> &languageCode,
                                        const std::optional<QString> &assumedLanguageCode)
{
    if (languageCode && *languageCode != english)
        return false;
    if (hasNonAsciiLetter(text))
        return false;
    // Past the first check a reported code can only be "en", so its presence alone is enough.
    const bool reportedEnglish = languageCode.has_value();
    const bool assumedEnglish = assumedLanguageCode == english;
    if (!recognizerAccepts(text, reportedEnglish, assumedEnglish))
        return false;
    // One refused sentence keeps the whole text from English cleanup, even where the text taken
    // together was accepted. With no sentences found, the verdict on the whole text stands.
    const QStringList sentences = LanguageRecognizer::sentences(text);
    return std::all_of(sentences.begin(), sentences.end(), [&](const QString &sentence) {
        return recognizerAccepts(sentence, reportedEnglish, assumedEnglish);
    });
}

QString TextPolisher::removeFillers(const QString &text)
{
    QStringList words = fillers().values();
    // A QSet has no fixed order; sorting gives the same pattern on every run.
    words.sort();
    try {
        return replacingAll(text,
                            QStringLiteral("(?i)(?:^|(?<=[\\s,.!?]))(?:") + words.join(QLatin1Char('|'))
                                + QStringLiteral(")(?:[,.]?)(?=\\s|$)"),
                            QString());
    } catch (const RegexError &) {
        return text;
    }
}

QString TextPolisher::applyCorrections(const QString &input)
{
    QString text = input;
    for (const QString &phrase : correctionPhrases())
        text = withoutCorrectedSentences(text, phrase);
    return text;
}

// Each occurrence of `phrase` discards the unfinished sentence it was spoken
// in, as if the text were searched again from its start after every cut, but
// in one pass. That holds because what is kept before a cut ends at a sentence
// end and the white space after it, which no phrase can continue: a later
// occurrence never reaches into it, and its own sentence reaches back into it
// only through that white space.
QString TextPolisher::withoutCorrectedSentences(const QString &text, const QString &phrase)
{
    const auto isSentenceEnd = [](QChar character) { return QStringView(u".!?\n").contains(character); };
    QString kept;
    qsizetype position = 0;
    for (qsizetype occurrence = text.indexOf(phrase, position, Qt::CaseInsensitive); occurrence >= 0;
         occurrence = text.indexOf(phrase, position, Qt::CaseInsensitive)) {
        // Walks back to the last sentence end, but not past text already dealt with. In "Call Bob.
        // Meet at two scratch that, meet at three" it stops after "Bob.", so the result is "Call
        // Bob. meet at three".
        qsizetype keptEnd = occurrence;
        while (keptEnd > position && !isSentenceEnd(text.at(keptEnd - 1)))
            --keptEnd;
        // The white space after that sentence end is kept, so the text after the cut does not run
        // into the sentence before it.
        while (keptEnd < occurrence && text.at(keptEnd).isSpace())
            ++keptEnd;
        kept += QStringView(text).sliced(position, keptEnd - position);
        position = occurrence + phrase.size();
        // Drops the marks and blanks that set the phrase off from what follows; tidy() removes
        // other marks, such as a semicolon, only if they end up leading the text.
        while (position < text.size() && QStringView(u",. ").contains(text.at(position)))
            ++position;
    }
    kept += QStringView(text).sliced(position);
    return kept;
}

QString TextPolisher::applyReplacements(const QString &input, const QList<Replacement> &replacements)
{
    QString text = input;
    // Entries apply in list order, so a later one also sees the text an earlier one put in.
    for (const Replacement &entry : replacements) {
        // An empty pattern would match at every word boundary and insert the replacement there.
        if (entry.pattern.isEmpty())
            continue;
        try {
            text = replacingAll(text,
                                QStringLiteral("(?i)\\b") + IcuRegularExpression::escapedPattern(entry.pattern)
                                    + QStringLiteral("\\b"),
                                IcuRegularExpression::escapedTemplate(entry.replacement));
        } catch (const RegexError &) {
            // The text is assigned only on success, so a failing entry leaves the earlier results
            // intact and the next one goes on from them.
            continue;
        }
    }
    return text;
}

QString TextPolisher::tidy(const QString &input, bool capitalize)
{
    // The order matters: the next step removes a single blank before a mark, so runs must already
    // be one blank. It also brings separated marks together for the step after it: "yes, , no"
    // turns into "yes,, no" and then "yes, no". Line feeds are not touched by this step.
    QString text = replacingAll(input, QStringLiteral("[ \\t]+"), QStringLiteral(" "));
    text = replacingAll(text, QStringLiteral(" ([,.!?;:])"), QStringLiteral("$1"));
    // Only commas and semicolons after another mark are dropped, so "..." and "?!" stay.
    text = replacingAll(text, QStringLiteral("([,.!?;:])[,;]+"), QStringLiteral("$1"));
    text = replacingAll(text, QStringLiteral("^[,.;:!? ]+"), QString());
    text = text.trimmed();
    return capitalize ? capitalizeSentences(text) : text;
}

QString TextPolisher::capitalizeSentences(const QString &text)
{
    // Whole grapheme clusters, so a letter and its combining marks are raised together.
    const QStringList characters = Text::graphemeClusters(text);
    QString result;
    result.reserve(text.size());
    bool capitalizeNext = true;
    for (qsizetype index = 0; index < characters.size(); ++index) {
        const QString &character = characters.at(index);
        const char32_t first = character.toUcs4().value(0);
        // Tested with contains() because a carriage return and line feed form one cluster.
        if (character.contains(QLatin1Char('\n'))) {
            capitalizeNext = true;
        } else if (character == u"." || character == u"!" || character == u"?") {
            // A mark ends a sentence only before white space or the end of the text, so the point
            // in "3.5" or "example.com" asks for no capital.
            capitalizeNext = index + 1 == characters.size() || characters.at(index + 1).trimmed().isEmpty();
        } else if (capitalizeNext && QChar::isLetter(first)) {
            result += character.toUpper();
            capitalizeNext = false;
            continue;
        } else if (capitalizeNext && QChar::isNumber(first)) {
            // A number opening a sentence uses up the capital: "3 apples" stays as it is. Other
            // characters, such as an opening quote, leave it pending for the next letter.
            capitalizeNext = false;
        }
        result += character;
    }
    return result;
}

QString TextPolisher::applySpokenPunctuation(const QString &text)
{
    QStringList phrases = punctuationCommands().keys();
    // Alternatives are tried from left to right, so a longer phrase has to stand before any
    // shorter one that begins it.
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList alternatives;
    for (const QString &phrase : phrases) {
        QStringList words = phrase.split(QLatin1Char(' '));
        for (QString &word : words)
            word = IcuRegularExpression::escapedPattern(word);
        alternatives.append(words.join(QStringLiteral("[ \\t]+")));
    }
    // Apostrophes count as part of a word, so neither "periodic" nor "comma's" is taken for a
    // command.
    const QString wordCharacter = QStringLiteral("[\\p{L}\\p{N}_'\u2019]");
    QList<IcuRegularExpression::Match> matches;
    try {
        // The optional mark at the end swallows punctuation the transcription put after the
        // command: "hello comma, world" becomes "hello, world" rather than "hello,, world".
        const IcuRegularExpression expression(QStringLiteral("(?i)(?<!") + wordCharacter + QStringLiteral(")(")
                                              + alternatives.join(QLatin1Char('|')) + QStringLiteral(")(?!")
                                              + wordCharacter + QStringLiteral(")[.,!?:;]?"));
        matches = expression.matchesIn(text);
    } catch (const RegexError &) {
        return text;
    }

    QString output;
    qsizetype previousEnd = 0;
    bool insertedLineFeed = false;
    const auto appendPiece = [&](const QString &piece) {
        output += insertedLineFeed ? withoutLeadingSpacesAndTabs(piece) : piece;
    };
    for (const auto &match : matches) {
        appendPiece(text.mid(previousEnd, match.start - previousEnd));
        // Must follow the appended piece, whose last blank would otherwise stand before the
        // symbol.
        chopTrailingSpacesAndTabs(output);
        // The match may have capitals or several blanks, as in "New  Line"; the table is keyed by
        // "new line". A phrase not found there is put back as it was matched.
        const QString spoken = Text::lowercased(match.groups.value(1))
                                   .split(QRegularExpression(QStringLiteral("[ \\t]+")))
                                   .join(QLatin1Char(' '));
        const QString symbol = punctuationCommands().value(spoken, match.groups.value(0));
        output += symbol;
        // Makes the next piece lose its leading blanks, so "first new line second" gives "first",
        // a line feed and "second" with no indent.
        insertedLineFeed = symbol.contains(QLatin1Char('\n'));
        previousEnd = match.start + match.length;
    }
    appendPiece(text.mid(previousEnd));
    return output;
}

} // namespace vrell
