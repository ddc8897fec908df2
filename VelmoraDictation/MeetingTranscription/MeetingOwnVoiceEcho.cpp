/*
 * Decides whether two segments of different tracks carry the same speech, going from cheap tests
 * to costly ones. Tracks, times and overlap are tested first; only then are both texts split into
 * words and compared place by place. The result depends on the two segments alone, and a failed
 * test means no echo.
 */
#include "MeetingOwnVoiceEcho.h"

#include "TextUtilities.h"
#include "UnicodeCategories.h"

#include <algorithm>

namespace vrell::MeetingOwnVoiceEcho {
namespace {

constexpr double minimumOverlap = 0.25;
constexpr double minimumOverlapShare = 0.7;
constexpr qsizetype minimumWords = 3;
constexpr qsizetype minimumJoinedCharacters = 12;
constexpr qsizetype wordsToTolerateOneDifference = 8;
constexpr qsizetype minimumDifferingWordLength = 8;

const QString &comparedText(const MeetingSegment &segment)
{
    return segment.rawText ? *segment.rawText : segment.text;
}

bool isLettersOnly(const QString &word)
{
    const QList<uint> scalars = word.toUcs4();
    return std::all_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return UnicodeCategories::isLetter(char32_t(scalar)); });
}

// Equal length in characters and exactly one position that differs.
bool differByOneLetter(const QString &a, const QString &b)
{
    // Compares grapheme clusters rather than UTF-16 units, so a letter with a combining mark
    // counts as one position. An added or dropped letter changes the length and is refused.
    const QStringList first = Text::graphemeClusters(a);
    const QStringList second = Text::graphemeClusters(b);
    if (first.size() != second.size())
        return false;
    qsizetype differing = 0;
    for (qsizetype index = 0; index < first.size(); ++index) {
        if (first[index] != second[index])
            ++differing;
    }
    return differing == 1;
}

} // namespace

QStringList tokens(const QString &text)
{
    QStringList words;
    QString word;
    for (const uint scalar : Text::lowercased(text).toUcs4()) {
        const char32_t codePoint = char32_t(scalar);
        if (UnicodeCategories::isAlphanumeric(codePoint)) {
            word.append(QString::fromUcs4(&codePoint, 1));
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // Text that ends in a word has no separator to close it, so the last word is added here.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

bool isEcho(const MeetingSegment &microphone, const MeetingSegment &system)
{
    if (microphone.track != MeetingTrack::you || system.track != MeetingTrack::others)
        return false;
    // Negated less-than tests refuse NaN times too, and they keep the divisor below above zero.
    if (!(microphone.start < microphone.end) || !(system.start < system.end))
        return false;
    const double overlap = std::max(0.0,
                                    std::min(microphone.end, system.end) - std::max(microphone.start, system.start));
    // Microphone 10.0 to 12.0 and system 10.5 to 12.5 overlap by 1.5 of 2.0, a share of 0.75,
    // which passes; system 10.7 to 12.7 gives 0.65, which does not.
    const double shorter = std::min(microphone.end - microphone.start, system.end - system.start);
    if (overlap < minimumOverlap || overlap / shorter < minimumOverlapShare)
        return false;

    const QStringList spoken = tokens(comparedText(microphone));
    const QStringList heard = tokens(comparedText(system));
    if (spoken.size() < minimumWords || heard.size() != spoken.size())
        return false;
    if (Text::graphemeCount(spoken.join(QString())) < minimumJoinedCharacters)
        return false;
    if (spoken == heard)
        return true;
    if (spoken.size() < wordsToTolerateOneDifference)
        return false;

    qsizetype differingAt = -1;
    for (qsizetype index = 0; index < spoken.size(); ++index) {
        if (spoken[index] == heard[index])
            continue;
        if (differingAt >= 0)
            return false;
        differingAt = index;
    }
    // The lists have equal length but are not equal, so the loop has found exactly one differing
    // place and the index is valid.
    const QString &said = spoken[differingAt];
    const QString &understood = heard[differingAt];
    return Text::graphemeCount(said) >= minimumDifferingWordLength
        && Text::graphemeCount(understood) >= minimumDifferingWordLength && isLettersOnly(said)
        && isLettersOnly(understood) && differByOneLetter(said, understood);
}

} // namespace vrell::MeetingOwnVoiceEcho
