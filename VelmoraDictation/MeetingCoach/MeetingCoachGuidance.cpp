/*
 * Chooses which parts of the user's guidance go to the language model, by comparing their words
 * with the words of the latest speech. Each topic and each passage of a reference gets a score
 * from the recent segments; the best are added one after another while the JSON form of the
 * context stays within its budget. The same code checks a guidance against its size limits and
 * converts it to and from JSON. Parsing does not apply those limits, so whoever parses a guidance
 * has to validate it as well.
 */
#include "MeetingCoachGuidance.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "MeetingCoachError.h"
#include "TextUtilities.h"
#include "UuidText.h"

#include <QJsonArray>
#include <QSet>
#include <QStringView>
#include <algorithm>

namespace vrell {

namespace {

using WordSet = QSet<QString>;

constexpr qsizetype recentSegmentCount = 4;
constexpr qsizetype recentSegmentCharacters = 2000;
constexpr qsizetype passageCharacters = 700;
constexpr qsizetype maximumSelected = 2;

// Built once, on the first call. The entries are lower case because words() looks up pieces of
// text that are already lowercased; a capitalised entry would never match.
const WordSet &stopWords()
{
    static const WordSet words = [] {
        WordSet set;
        const QString list = QStringLiteral("a an and are as at be but by can do for from have how i in is it me my of "
                                            "on or our that the this to we what when with you your");
        for (const QString &word : list.split(QLatin1Char(' ')))
            set.insert(word);
        return set;
    }();
    return words;
}

// Cuts the lowercased text at every scalar that is not alphanumeric and keeps the pieces that have
// at least two characters and are no stop words. "What's the Q3 price?" gives "q3" and "price":
// "what" and "the" are stop words and "s" is too short.
WordSet words(const QString &text)
{
    WordSet found;
    QString piece;
    const auto flush = [&] {
        if (Text::graphemeCount(piece) >= 2 && !stopWords().contains(piece))
            found.insert(piece);
        piece.clear();
    };
    // Whole code points are tested, since a letter outside the basic plane would otherwise arrive
    // as two surrogates, neither of them a letter.
    for (const char32_t scalar : QStringView(Text::lowercased(text)).toUcs4()) {
        if (Text::isAlphanumeric(scalar))
            piece.append(QString::fromUcs4(&scalar, 1));
        else
            flush();
    }
    // The last word has no separator after it and would be lost without this call.
    flush();
    return found;
}

QString lastCharacters(const QString &text, qsizetype count)
{
    const QStringList clusters = Text::graphemeClusters(text);
    if (clusters.size() <= count)
        return text;
    return clusters.mid(clusters.size() - count).join(QString());
}

// Word sets of the newest segments, oldest first, weighted by position.
class RecentWords {
public:
    // Expects the segments oldest first. A long segment counts with its end, so its latest words
    // are the ones compared; the cut may leave the tail of a word as a word of its own.
    explicit RecentWords(const QList<MeetingSegment> &segments)
    {
        const qsizetype first = std::max<qsizetype>(0, segments.size() - recentSegmentCount);
        for (qsizetype index = first; index < segments.size(); ++index)
            m_sets.append(words(lastCharacters(segments.at(index).text, recentSegmentCharacters)));
    }

    // Each shared word adds the position of its segment, counted from 1 for the oldest. With four
    // segments, a word found in the oldest and the newest scores 1 + 4 = 5. Repeating a word
    // within one segment adds nothing, because each segment is a set. Zero means that nothing
    // matches.
    qsizetype score(const WordSet &candidate) const
    {
        qsizetype total = 0;
        for (qsizetype index = 0; index < m_sets.size(); ++index) {
            qsizetype shared = 0;
            for (const QString &word : m_sets.at(index))
                shared += candidate.contains(word) ? 1 : 0;
            total += (index + 1) * shared;
        }
        return total;
    }

private:
    QList<WordSet> m_sets;
};

bool isNewline(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// An empty line is blank too, since all_of holds for an empty range. That also drops the empty
// line between the CR and LF of one line break.
bool isBlankLine(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar character) {
        return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
    });
}

// Every line that is not blank is a passage of its own, and a longer one is cut by characters:
// 1500 characters become passages of 700, 700 and 100. Short neighbouring lines are not joined.
QStringList passages(const QString &text)
{
    QStringList found;
    QString line;
    const auto flush = [&] {
        if (!isBlankLine(line)) {
            const QStringList clusters = Text::graphemeClusters(line);
            for (qsizetype start = 0; start < clusters.size(); start += passageCharacters)
                found.append(clusters.mid(start, passageCharacters).join(QString()));
        }
        line.clear();
    };
    for (const QChar character : text) {
        if (isNewline(character))
            flush();
        else
            line.append(character);
    }
    flush();
    return found;
}

// `position` is the index in the list being ranked (topics, references or passages), so an entry
// can still be found after sorting.
struct Candidate {
    qsizetype position = 0;
    qsizetype score = 0;
};

// The sort must be stable: equal scores keep the user's order, so the same input gives the same
// choice.
void orderByScore(QList<Candidate> &candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
}

// Bytes are limited as well as characters because one character can hold many combining marks. A
// title of 80 characters may take 320 bytes at most; a text over that is refused before its
// characters are counted.
bool withinLimits(const QString &text, qsizetype characters)
{
    return text.toUtf8().size() <= 4 * characters && Text::graphemeCount(text) <= characters;
}

bool isFilled(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// Equal ids collapse in the set, which then ends up smaller than the list.
template <typename Entry> bool hasDistinctIDs(const QList<Entry> &entries)
{
    QSet<QUuid> ids;
    for (const Entry &entry : entries)
        ids.insert(entry.id);
    return ids.size() == entries.size();
}

QUuid uuidMember(const JsonReader &reader, const QString &key)
{
    const std::optional<QUuid> id = UuidText::parse(reader.string(key));
    if (!id)
        throw JsonDecodeError(reader.path() + QLatin1Char('.') + key + QStringLiteral(": not a UUID"));
    return *id;
}

} // namespace

QJsonObject MeetingCoachContext::toJson() const
{
    QJsonArray topicArray;
    for (const MeetingCoachSelectedTopic &topic : topics)
        topicArray.append(QJsonObject{{QStringLiteral("title"), topic.title}, {QStringLiteral("note"), topic.note}});
    QJsonArray excerptArray;
    for (const MeetingCoachExcerpt &excerpt : excerpts)
        excerptArray.append(
            QJsonObject{{QStringLiteral("title"), excerpt.title}, {QStringLiteral("text"), excerpt.text}});
    return {{QStringLiteral("brief"), brief},
            {QStringLiteral("topics"), topicArray},
            {QStringLiteral("excerpts"), excerptArray}};
}

qsizetype MeetingCoachContext::encodedCount() const
{
    // The writer leaves "/" unescaped; the escaped form adds one unit each.
    // Keys hold no "/", so every one counted is inside a string.
    const QByteArray json = JsonWriter::write(toJson());
    // Decoding back from UTF-8 makes this a count of UTF-16 units: "é" is one unit though it takes
    // two bytes. The string "a/b" counts as four units, quotation marks aside.
    return QString::fromUtf8(json).size() + json.count('/');
}

QStringList MeetingCoachContext::sourceTitles() const
{
    QStringList titles;
    for (const MeetingCoachSelectedTopic &topic : topics)
        titles.append(topic.title);
    for (const MeetingCoachExcerpt &excerpt : excerpts)
        titles.append(excerpt.title);
    return titles;
}

// The brief and a topic's keywords may be empty, while titles, notes and reference texts need more
// than white space. Ids must differ among topics and among references, but a topic and a reference
// may share one.
bool MeetingCoachGuidance::isValid() const
{
    if (!withinLimits(brief, 1000) || topics.size() > maximumTopics || references.size() > maximumReferences
        || !hasDistinctIDs(topics) || !hasDistinctIDs(references))
        return false;
    for (const MeetingCoachTopic &topic : topics) {
        if (!isFilled(topic.title) || !withinLimits(topic.title, 80) || !withinLimits(topic.keywords, 200)
            || !isFilled(topic.note) || !withinLimits(topic.note, 1000))
            return false;
    }
    for (const MeetingCoachReference &reference : references) {
        if (!isFilled(reference.title) || !withinLimits(reference.title, 80) || !isFilled(reference.text)
            || reference.text.toUtf8().size() > maximumReferenceBytes || reference.text.contains(QChar(u'\0')))
            return false;
    }
    return true;
}

void MeetingCoachGuidance::validate() const
{
    if (!isValid())
        throw MeetingCoachError(MeetingCoachError::Kind::invalidGuidance);
}

// The budget is spent in a fixed order: brief, topics, excerpts. What comes later gets the room
// that is left, so a long brief can crowd out the rest.
MeetingCoachContext MeetingCoachGuidance::context(const QList<MeetingSegment> &segments) const
{
    const RecentWords recent(segments);

    QList<Candidate> topicCandidates;
    for (qsizetype position = 0; position < topics.size(); ++position) {
        const MeetingCoachTopic &topic = topics.at(position);
        const qsizetype score = recent.score(words(topic.title + QLatin1Char(' ') + topic.keywords));
        if (score > 0)
            topicCandidates.append({position, score});
    }
    orderByScore(topicCandidates);

    MeetingCoachContext context;
    context.brief = brief;
    if (!context.meetsBudget()) {
        // JSON escaping can make a brief longer than its character count, as a quotation mark
        // takes two units. Whole characters are dropped from the end until the context fits.
        QStringList clusters = Text::graphemeClusters(brief);
        while (!clusters.isEmpty() && !context.meetsBudget()) {
            clusters.removeLast();
            context.brief = clusters.join(QString());
        }
    }

    // A topic that does not fit is taken out again and the next best is tried, until two are in or
    // none is left.
    for (const Candidate &candidate : std::as_const(topicCandidates)) {
        if (context.topics.size() >= maximumSelected)
            break;
        const MeetingCoachTopic &topic = topics.at(candidate.position);
        context.topics.append({topic.title, topic.note});
        if (!context.meetsBudget())
            context.topics.removeLast();
    }

    // `bestPassages` runs parallel to `references`. Entries without a match stay empty and are not
    // read, because no candidate points at them.
    QList<Candidate> referenceCandidates;
    QList<MeetingCoachExcerpt> bestPassages(references.size());
    for (qsizetype position = 0; position < references.size(); ++position) {
        const MeetingCoachReference &reference = references.at(position);
        const QStringList found = passages(reference.text);
        QList<Candidate> scored;
        for (qsizetype number = 0; number < found.size(); ++number) {
            // The title is scored with every passage, so a match in the title alone is enough to
            // select a reference; its first passage then wins the tie.
            const qsizetype score = recent.score(words(reference.title + QLatin1Char(' ') + found.at(number)));
            if (score > 0)
                scored.append({number, score});
        }
        if (scored.isEmpty())
            continue;
        orderByScore(scored);
        bestPassages[position] = {reference.title, found.at(scored.first().position)};
        referenceCandidates.append({position, scored.first().score});
    }
    orderByScore(referenceCandidates);

    // Each reference offers its best passage alone. Unlike topics, a passage that does not fit is
    // not replaced by the third best.
    for (const Candidate &candidate :
         referenceCandidates.first(std::min(referenceCandidates.size(), maximumSelected))) {
        context.excerpts.append(bestPassages.at(candidate.position));
        if (!context.meetsBudget())
            context.excerpts.removeLast();
    }
    return context;
}

QJsonObject MeetingCoachGuidance::toJson() const
{
    QJsonArray topicArray;
    for (const MeetingCoachTopic &topic : topics)
        topicArray.append(QJsonObject{{QStringLiteral("id"), UuidText::format(topic.id)},
                                      {QStringLiteral("title"), topic.title},
                                      {QStringLiteral("keywords"), topic.keywords},
                                      {QStringLiteral("note"), topic.note}});
    QJsonArray referenceArray;
    for (const MeetingCoachReference &reference : references)
        referenceArray.append(QJsonObject{{QStringLiteral("id"), UuidText::format(reference.id)},
                                          {QStringLiteral("title"), reference.title},
                                          {QStringLiteral("text"), reference.text}});
    return {{QStringLiteral("brief"), brief},
            {QStringLiteral("topics"), topicArray},
            {QStringLiteral("references"), referenceArray}};
}

// Checks the shape of the JSON and the form of the ids, not the limits; MeetingCoachStore::decode
// calls validate() on the result.
MeetingCoachGuidance MeetingCoachGuidance::fromJson(const QJsonObject &object)
{
    const JsonReader reader(object);
    MeetingCoachGuidance guidance;
    guidance.brief = reader.string(QStringLiteral("brief"));
    guidance.topics = reader.objects(QStringLiteral("topics"), [](const JsonReader &topic) {
        return MeetingCoachTopic{uuidMember(topic, QStringLiteral("id")), topic.string(QStringLiteral("title")),
                                 topic.string(QStringLiteral("keywords")), topic.string(QStringLiteral("note"))};
    });
    guidance.references = reader.objects(QStringLiteral("references"), [](const JsonReader &reference) {
        return MeetingCoachReference{uuidMember(reference, QStringLiteral("id")),
                                     reference.string(QStringLiteral("title")),
                                     reference.string(QStringLiteral("text"))};
    });
    return guidance;
}

} // namespace vrell
