/*
 * Checks the owner and due text of an action item against the transcript segments it cites.
 * ground() starts from a copy without an owner, resolves the cited IDs, and lets supportedDue()
 * keep or drop the due text. It then narrows the owner to one roster entry, seeks support for it
 * in the evidence with supportsOwner(), and searches the whole timeline for a later retraction. A
 * failed check returns the cleared copy, so owner, speaker key and grounded state are set together
 * only at the end. Pattern and word tests mostly use a normalised lower-case form, but the due
 * wording is cut from the stored text.
 */
#include "OwnerGrounding.h"

#include "IcuRegularExpression.h"
#include "TextUtilities.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace vrell::OwnerGrounding {

namespace {

// How long after the latest support a bare "no" or "not that" still takes
// it back, and how long an acceptance may follow the request it answers.
constexpr double replyWindowSeconds = 30;

// keyTerms() drops these so that small words cannot make or break a match: "Send the report to
// Ana" leaves send, report, ana. Entries must be lower case and composed, because words() delivers
// that form.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        QStringLiteral("a"),     QStringLiteral("an"),       QStringLiteral("the"),    QStringLiteral("to"),
        QStringLiteral("for"),   QStringLiteral("of"),       QStringLiteral("and"),    QStringLiteral("with"),
        QStringLiteral("on"),    QStringLiteral("by"),       QStringLiteral("at"),     QStringLiteral("in"),
        QStringLiteral("it"),    QStringLiteral("that"),     QStringLiteral("this"),   QStringLiteral("be"),
        QStringLiteral("i"),     QStringLiteral("me"),       QStringLiteral("my"),     QStringLiteral("you"),
        QStringLiteral("your"),  QStringLiteral("we"),       QStringLiteral("our"),    QStringLiteral("will"),
        QStringLiteral("shall"), QStringLiteral("please"),   QStringLiteral("le"),     QStringLiteral("la"),
        QStringLiteral("les"),   QStringLiteral("un"),       QStringLiteral("une"),    QStringLiteral("des"),
        QStringLiteral("du"),    QStringLiteral("de"),       QStringLiteral("\u00e0"), QStringLiteral("en"),
        QStringLiteral("pour"),  QStringLiteral("der"),      QStringLiteral("die"),    QStringLiteral("das"),
        QStringLiteral("den"),   QStringLiteral("dem"),      QStringLiteral("ein"),    QStringLiteral("eine"),
        QStringLiteral("zu"),    QStringLiteral("f\u00fcr"), QStringLiteral("el"),     QStringLiteral("los"),
        QStringLiteral("las"),   QStringLiteral("una"),      QStringLiteral("al"),     QStringLiteral("o"),
        QStringLiteral("os"),    QStringLiteral("as"),       QStringLiteral("um"),     QStringLiteral("uma"),
        QStringLiteral("do"),    QStringLiteral("da"),       QStringLiteral("para"),
    };
    return words;
}

// Used only when looking for a retraction, which may name the object without the verb: "the report
// is cancelled" takes back "send the report".
const QSet<QString> &actionWords()
{
    static const QSet<QString> words{
        QStringLiteral("send"),     QStringLiteral("draft"),         QStringLiteral("write"),
        QStringLiteral("review"),   QStringLiteral("update"),        QStringLiteral("prepare"),
        QStringLiteral("finish"),   QStringLiteral("complete"),      QStringLiteral("share"),
        QStringLiteral("make"),     QStringLiteral("create"),        QStringLiteral("envoyer"),
        QStringLiteral("envoyez"),  QStringLiteral("pr\u00e9parer"), QStringLiteral("\u00e9crire"),
        QStringLiteral("senden"),   QStringLiteral("schreiben"),     QStringLiteral("enviar"),
        QStringLiteral("preparar"), QStringLiteral("escribir"),
    };
    return words;
}

// Patterns keep the engine's default word boundary, where an apostrophe ends
// a word: "that's" holds the pronoun "that". Every text they meet is in
// comparison form except where a caller says otherwise.
IcuRegularExpression compiledCaseless(const QString &pattern)
{
    return IcuRegularExpression(QStringLiteral("(?i)") + pattern);
}

// The fixed patterns, compiled once.
struct Patterns {
    // One hit anywhere disqualifies a segment as support, even when a commitment stands beside it;
    // the check leans towards leaving an item without an owner.
    IcuRegularExpression negation = IcuRegularExpression(QStringLiteral(
        "\\b(?:not|never|no longer|won't|can't|cannot|don't|doesn't|isn't|wasn't|shouldn't|cancel(?:led|ed|ling|ing)?|"
        "postpon(?:e|ed|ing)|reassign(?:ed)?|instead|scratch that|on hold|no need|no|non|nein|nicht|kein|pas|jamais|"
        "annul\u00e9|annuler|nunca|n\u00e3o|cancelado|cancelar)\\b"));
    IcuRegularExpression hypothetical = IcuRegularExpression(QStringLiteral(
        "\\b(?:if|unless|maybe|perhaps|might|could|would|possibly|probably|but|said|says|quote|quoted|hypothetical|"
        "example|pretend|suppose|assuming|asked|si|wenn|falls|talvez|quiz\u00e1s|vielleicht|mais|aber|pero|mas)\\b"));
    IcuRegularExpression acknowledgement = IcuRegularExpression(QStringLiteral(
        "^(?:(?:yes|okay|ok|sure|agreed)[, ]+)?(?:i'll|i will) (?:do (?:it|that)|take care of (?:it|that))\\s*[.!]?$"));
    IcuRegularExpression pronoun = IcuRegularExpression(
        QStringLiteral("\\b(?:that|it|this|\u00e7a|cela|das|eso|isso)\\b"));
    // Applied to the text as stored, not to its comparison form.
    IcuRegularExpression commitment = compiledCaseless(QStringLiteral(
        "^(?:(?:yes|okay|ok|sure|agreed)[, ]+)?(?:i will|i['\u2019]ll|i shall|i am going to|i['\u2019]m going to|"
        "i commit to|i undertake to|je vais|je m['\u2019]engage \u00e0|ich werde|ich \u00fcbernehme|yo me encargo de|"
        "me encargo de|voy a|eu vou|vou)\\s+"));
    IcuRegularExpression delegation = IcuRegularExpression(
        QStringLiteral("^(?:ask|tell|remind|request|have|get|want|need|expect|try|consider|see|think|say|explain|"
                       "mention|announce)\\b"));
    // Needed only for questions, where it is the sign that a time is being asked for, as in "Could
    // you send it by Friday?".
    IcuRegularExpression duePreposition = IcuRegularExpression(
        QStringLiteral("\\b(?:by|before|on|due|avant|pour|bis|antes|para)\\b"));
};

const Patterns &patterns()
{
    // A function-local static is initialised once even when several threads call at the same time,
    // and it is constant afterwards.
    static const Patterns compiledOnce;
    return compiledOnce;
}

// Matches `literal` only where no letter or digit touches it on either side.
IcuRegularExpression wholeWord(const QString &literal)
{
    // Lookarounds are used instead of "\b" because the literal may end in punctuation. After "5
    // p.m." a space follows a full stop, where "\b" finds no boundary, while the lookahead refuses
    // only a letter or number.
    return compiledCaseless(QStringLiteral("(?<![\\p{L}\\p{N}])") + IcuRegularExpression::escapedPattern(literal)
                            + QStringLiteral("(?![\\p{L}\\p{N}])"));
}

// The patterns are written with composed accents, straight apostrophes and plain spaces, so text
// must be brought to the same form: "I’LL" becomes "i'll". Trimming and normalising can shift
// positions, so offsets found in this form must not be used to cut the stored text.
QString comparisonForm(const QString &text)
{
    QString form = Text::lowercased(Text::nfc(text));
    form.replace(QChar(0x2019), QChar(u'\''));
    form.replace(QChar(0x00a0), QChar(u' '));
    return form.trimmed();
}

bool matches(const IcuRegularExpression &pattern, const QString &text)
{
    return pattern.isFoundIn(comparisonForm(text));
}

// Letters, marks and numbers make words.
bool isWordCharacter(char32_t character)
{
    return QChar::isLetterOrNumber(character) || QChar::isMark(character);
}

QStringList words(const QString &text)
{
    const QString form = comparisonForm(text);
    QStringList result;
    QString current;
    // Walks code points, not QChars, because a letter beyond U+FFFF takes two QChars and half of
    // it would not count as a letter.
    for (const char32_t character : form.toUcs4()) {
        if (isWordCharacter(character)) {
            current.append(QString::fromUcs4(&character, 1));
        } else if (!current.isEmpty()) {
            result.append(current);
            current.clear();
        }
    }
    // A text that ends in a word has no separator after it, so the last word is added here.
    if (!current.isEmpty())
        result.append(current);
    return result;
}

// Order and repetitions are kept. The result is empty when the text holds nothing but stop words,
// and callers treat that as no support.
QStringList keyTerms(const QString &text)
{
    QStringList terms = words(text);
    terms.removeIf([](const QString &word) { return stopWords().contains(word); });
    return terms;
}

bool containsInOrder(const QStringList &terms, const QString &text)
{
    // Without this guard an empty list would be indexed at 0 below.
    if (terms.isEmpty())
        return false;
    qsizetype position = 0;
    for (const QString &word : words(text)) {
        // The position advances only on a match, and the function returns once the last term is
        // matched, so the index stays inside the list.
        if (word == terms[position] && ++position == terms.size())
            return true;
    }
    return false;
}

// Unlike containsInOrder() this allows no gaps: next, friday is not found in "next week friday".
bool containsContiguously(const QStringList &needle, const QStringList &haystack)
{
    if (needle.isEmpty() || needle.size() > haystack.size())
        return false;
    // With two words sought among four, the starts tried are 0, 1 and 2, so the comparison never
    // reads past the end.
    for (qsizetype start = 0; start + needle.size() <= haystack.size(); ++start) {
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + start))
            return true;
    }
    return false;
}

bool hasQuotation(const QString &text)
{
    static const QString quotationCharacters = QStringLiteral("\"\u201c\u201d\u00ab\u00bb");
    return std::any_of(text.begin(), text.end(),
                       [](QChar character) { return quotationCharacters.contains(character); });
}

// What the speaker commits to do, up to the end of the sentence; nothing
// when the text does not open with a first-person commitment, or when the
// speaker only commits to getting someone else to do it.
std::optional<QString> commitmentBody(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Matched on the trimmed stored text, so that the offsets fit it and the returned body keeps
    // its original spelling for the due wording.
    const QList<IcuRegularExpression::Match> found = patterns().commitment.matchesIn(trimmed);
    if (found.isEmpty())
        return std::nullopt;
    const QString rest = trimmed.mid(found.first().start + found.first().length);
    if (matches(patterns().delegation, rest))
        return std::nullopt;
    static const QString sentenceEnds = QStringLiteral(".!?;\n");
    const auto end = std::find_if(rest.begin(), rest.end(),
                                  [](QChar character) { return sentenceEnds.contains(character); });
    return rest.left(end - rest.begin());
}

// The checks below read segments through this function, so support, retraction and due wording are
// judged on the same text. A raw text that is present but empty is still preferred.
QString spokenText(const MeetingSegment &segment)
{
    return segment.rawText.value_or(segment.text);
}

// A NaN start would break the ordering timelineOf() sorts by, and infinite times would make the
// reply-window subtraction meaningless. A segment of zero length is allowed.
bool hasValidTimes(const MeetingSegment &segment)
{
    return std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0
        && segment.start <= segment.end;
}

QString upperCaseID(const MeetingSegment &segment)
{
    return segment.id.toString(QUuid::WithoutBraces).toUpper();
}

QList<MeetingSegment> timelineOf(const QList<MeetingSegment> &segments)
{
    QList<MeetingSegment> timeline;
    std::copy_if(segments.begin(), segments.end(), std::back_inserter(timeline), hasValidTimes);
    // Equal starts are ordered by ID so that the result does not depend on the input order;
    // acceptsImmediateRequest() relies on which entry comes directly before another.
    std::stable_sort(timeline.begin(), timeline.end(), [](const MeetingSegment &a, const MeetingSegment &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return upperCaseID(a) < upperCaseID(b);
    });
    return timeline;
}

// The due wording exactly as the first evidence segment that states it
// after the task writes it.
std::optional<QString> supportedDue(const std::optional<QString> &due, const QString &task,
                                    const QList<MeetingSegment> &evidence)
{
    if (!due)
        return std::nullopt;
    const QString trimmedDue = due->trimmed();
    // A due text made only of punctuation is not empty but has no words, and counts as not stated.
    const QStringList dueWords = words(trimmedDue);
    if (trimmedDue.isEmpty() || dueWords.isEmpty() || evidence.isEmpty())
        return std::nullopt;
    const QStringList taskTerms = keyTerms(task);
    if (taskTerms.isEmpty())
        return std::nullopt;
    const IcuRegularExpression lastTerm = wholeWord(taskTerms.last());
    const IcuRegularExpression dueWording = wholeWord(trimmedDue);
    for (const MeetingSegment &segment : evidence) {
        const QString text = spokenText(segment);
        if (hasQuotation(text) || matches(patterns().negation, text))
            continue;
        std::optional<QString> candidate;
        if (!matches(patterns().hypothetical, text))
            candidate = commitmentBody(text);
        // A question can state the time as well. It is considered even when the hypothetical
        // pattern matched, because polite requests contain "could" or "would".
        if (!candidate && text.contains(u'?') && matches(patterns().duePreposition, text))
            candidate = text;
        if (!candidate || !containsInOrder(taskTerms, *candidate))
            continue;
        // This can be empty although the terms were found in order: the terms are normalised and
        // the candidate is not, so a decomposed accent in it does not match.
        const QList<IcuRegularExpression::Match> occurrences = lastTerm.matchesIn(*candidate);
        if (occurrences.isEmpty())
            continue;
        // Starting after the last mention keeps out a date that belongs to the object: "send the
        // Friday report" leaves an empty tail and so no due date.
        const IcuRegularExpression::Match &last = occurrences.last();
        const QString tail = candidate->mid(last.start + last.length);
        if (!containsContiguously(dueWords, words(tail)))
            continue;
        // The word test ignores punctuation, but this one does not: "June 3, noon" agrees in words
        // with "June 3 noon" yet is not found literally, and the segment is passed over.
        const QList<IcuRegularExpression::Match> stated = dueWording.matchesIn(tail);
        if (stated.isEmpty())
            continue;
        return tail.mid(stated.first().start, stated.first().length);
    }
    return std::nullopt;
}

// An acknowledgement counts when it answers, within the reply window, the
// cited request just before it in which someone else asked the owner by
// name for the task.
bool acceptsImmediateRequest(const MeetingSegment &segment, const QString &label, const QStringList &taskTerms,
                             const QSet<QUuid> &evidenceIDs, const QList<MeetingSegment> &timeline)
{
    const auto found = std::find_if(timeline.begin(), timeline.end(),
                                    [&](const MeetingSegment &entry) { return entry.id == segment.id; });
    if (found == timeline.end() || found == timeline.begin())
        return false;
    // The predecessor is taken from the whole timeline, so a remark by anyone between request and
    // reply breaks the link.
    const MeetingSegment &request = *(found - 1);
    if (!evidenceIDs.contains(request.id) || request.speakerID == segment.speakerID)
        return false;
    // Overlapping speech is refused, and the limit is inclusive: after a request ending at 12 s, a
    // reply starting at 42 s counts and one at 42.5 s does not.
    if (request.end > segment.start || segment.start - request.end > replyWindowSeconds)
        return false;
    const QString text = spokenText(request);
    if (hasQuotation(text) || matches(patterns().negation, text) || !text.contains(u'?')
        || !containsInOrder(taskTerms, text))
        return false;
    // The label must already be in comparison form, because the text is lower-cased and this
    // pattern has no caseless flag. "Ana, could you send the report?" matches; "Could you send the
    // report, Ana?" does not.
    const IcuRegularExpression addressed(QStringLiteral("^\\s*") + IcuRegularExpression::escapedPattern(label)
                                         + QStringLiteral("\\s*[,\uff1a:]\\s*(?:can|could|will|would)\\s+you\\b"));
    return matches(addressed, text);
}

bool supportsOwner(const MeetingSegment &segment, const QString &speakerID, const QString &label,
                   const QStringList &taskTerms, const QSet<QUuid> &evidenceIDs, const QList<MeetingSegment> &timeline)
{
    if (segment.speakerID != speakerID)
        return false;
    // The speaker key "you" counts only on the matching track; the same key on another track is no
    // support.
    if (speakerID == QStringLiteral("you") && segment.track != MeetingTrack::you)
        return false;
    const QString text = spokenText(segment);
    if (hasQuotation(text) || matches(patterns().negation, text) || matches(patterns().hypothetical, text))
        return false;
    if (!text.contains(u'?')) {
        if (const std::optional<QString> body = commitmentBody(text)) {
            const QStringList bodyTerms = keyTerms(*body);
            if (!bodyTerms.isEmpty() && bodyTerms.first() == taskTerms.first() && containsInOrder(taskTerms, *body))
                return true;
        }
    }
    // Reached when the reply does not name the task itself; the request before it must then supply
    // the terms.
    return matches(patterns().acknowledgement, text)
        && acceptsImmediateRequest(segment, label, taskTerms, evidenceIDs, timeline);
}

// Whether anyone later takes the task back: a negation naming the task's
// non-action terms at any distance, or a bare negation with a pronoun soon
// after the latest support.
bool isContradictedLater(const MeetingSegment &latest, const QStringList &taskTerms,
                         const QList<MeetingSegment> &timeline)
{
    // A task made only of action words leaves nothing to name, so only a negation with a pronoun
    // can take it back.
    QStringList namedTerms = taskTerms;
    namedTerms.removeIf([](const QString &term) { return actionWords().contains(term); });
    for (const MeetingSegment &segment : timeline) {
        // Skips what came before the latest support, so a refusal followed by a renewed promise
        // does not count.
        if (segment.start <= latest.start)
            continue;
        const QString text = spokenText(segment);
        if (!matches(patterns().negation, text))
            continue;
        const bool mentionsTask = !namedTerms.isEmpty() && containsInOrder(namedTerms, text);
        // If the support ended at 20 s, "Scratch that" counts up to a start of 50 s. A segment
        // overlapping the support gives a negative difference and also counts as soon.
        const bool soon = segment.start - latest.end <= replyWindowSeconds;
        if (mentionsTask || (soon && matches(patterns().pronoun, text)))
            return true;
    }
    return false;
}

} // namespace

QList<MeetingActionItem> ground(const QList<MeetingActionItem> &items, const QList<MeetingSegment> &segments,
                                const QMap<QString, QString> &roster)
{
    QList<MeetingActionItem> grounded;
    grounded.reserve(items.size());
    for (const MeetingActionItem &item : items)
        grounded.append(ground(item, segments, roster));
    return grounded;
}

MeetingActionItem ground(const MeetingActionItem &item, const QList<MeetingSegment> &segments,
                         const QMap<QString, QString> &roster)
{
    // Clearing first lets the early returns below hand back the copy without repeating this.
    MeetingActionItem result = item;
    result.owner.reset();
    result.ownerSpeakerID.reset();
    result.grounding = MeetingGrounding::unbacked;

    // A multi-hash keeps segments that share an ID, so the count below can tell an ambiguous ID
    // from a unique one. The pointers refer to the caller's list, which must not change meanwhile.
    QMultiHash<QUuid, const MeetingSegment *> byID;
    for (const MeetingSegment &segment : segments)
        byID.insert(segment.id, &segment);
    const QSet<QUuid> evidenceIDs(item.sourceSegmentIDs.begin(), item.sourceSegmentIDs.end());
    QList<MeetingSegment> evidence;
    for (const QUuid &id : item.sourceSegmentIDs) {
        if (byID.count(id) == 1)
            evidence.append(*byID.value(id));
    }
    // Evidence is taken whole or not at all. Citing A twice gives a set of one against two IDs;
    // citing A and an unknown B gives one segment against two. Either case drops the due text too.
    if (item.sourceSegmentIDs.isEmpty() || evidenceIDs.size() != item.sourceSegmentIDs.size()
        || evidence.size() != item.sourceSegmentIDs.size()
        || !std::all_of(evidence.begin(), evidence.end(), hasValidTimes)) {
        result.due.reset();
        return result;
    }

    // Decided before the owner, so a supported due text survives when the owner is not confirmed,
    // except after a retraction.
    result.due = supportedDue(item.due, item.task, evidence);
    if (!item.owner || item.owner->trimmed().isEmpty())
        return result;
    const QString ownerForm = comparisonForm(item.owner->trimmed());
    QList<QString> selected;
    for (auto entry = roster.begin(); entry != roster.end(); ++entry) {
        if (comparisonForm(entry.value()) == ownerForm)
            selected.append(entry.key());
    }
    // Two speakers with the same name in comparison form are ambiguous, and neither is chosen.
    if (selected.size() != 1)
        return result;
    const QString speakerID = selected.first();
    const QString name = roster.value(speakerID);
    const QString nameForm = comparisonForm(name);
    if (speakerID == QStringLiteral("others") || nameForm == QStringLiteral("others")
        || nameForm == QStringLiteral("unknown"))
        return result;
    // A speaker key that disagrees with the owner's name is not resolved in favour of either; the
    // item stays without an owner.
    if (item.ownerSpeakerID && *item.ownerSpeakerID != speakerID)
        return result;
    const QStringList taskTerms = keyTerms(item.task);
    if (taskTerms.isEmpty())
        return result;

    // Built from the full transcript and not just the evidence, so a retraction counts even when
    // the item does not cite it.
    const QList<MeetingSegment> timeline = timelineOf(segments);
    const MeetingSegment *latest = nullptr;
    for (const MeetingSegment &segment : evidence) {
        if (!supportsOwner(segment, speakerID, nameForm, taskTerms, evidenceIDs, timeline))
            continue;
        // Later support moves the point from which retractions count. The pointer stays valid
        // because the evidence list is no longer changed.
        if (!latest || segment.start > latest->start)
            latest = &segment;
    }
    if (!latest)
        return result;
    // A task taken back loses its due text as well, although the evidence did state it.
    if (isContradictedLater(*latest, taskTerms, timeline)) {
        result.due.reset();
        return result;
    }
    // Written from the roster entry, so the item carries the roster's spelling and not the one it
    // came with.
    result.owner = name;
    result.ownerSpeakerID = speakerID;
    result.grounding = MeetingGrounding::grounded;
    return result;
}

} // namespace vrell::OwnerGrounding
