/*
 * Writes the draft that answers a summary prompt by looking its text up in the known statements of
 * the generated meeting. For a part, transcript lines are joined back into segments, each segment
 * is matched to a statement, and the statement's note goes under its kind. For a merge, two JSON
 * drafts are read back and the later is folded into the earlier. Both paths end in setOverview,
 * which writes one alias per sentence in the same order; overviewMentions depends on that to pair
 * them again in a later merge.
 */
#include "StandInDraft.h"

#include "GeneratedMeeting.h"
#include "JsonReader.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

namespace vrell::bench::StandInDraft {

namespace {

using Kind = MeetingStatement::Kind;

// What a statement is said with in a prompt's transcript, and where first.
struct Mention {
    // Compared by address to tell statements apart, so the list it points into must stay in place
    // between calls.
    const MeetingStatement *statement = nullptr;
    QString alias;
};

[[noreturn]] void refuse(const char *what)
{
    throw std::invalid_argument(what);
}

// The text between `opening` and `closing` of a prompt.
QString framed(const QString &prompt, const char *opening, const char *closing)
{
    const QString open = QString::fromUtf8(opening);
    const qsizetype start = prompt.indexOf(open);
    // Searched from the end, so data containing the closing text is not cut short. An opening of 5
    // characters at 10 and a closing at 40 give the 25 characters from 15; a missing closing gives
    // -1 and is refused below.
    const qsizetype end = prompt.lastIndexOf(QString::fromUtf8(closing));
    if (start < 0 || end < start + open.size())
        refuse("the prompt has no framed data");
    return prompt.mid(start + open.size(), end - start - open.size());
}

const MeetingStatement &statementShown(const QString &escapedText)
{
    const QList<MeetingStatement> &statements = GeneratedMeeting::statements();
    // The prompt carries escaped text, so each statement is escaped before comparing, and the
    // whole segment must match.
    const auto found = std::find_if(statements.begin(), statements.end(), [&](const MeetingStatement &statement) {
        return MeetingSummaryPrompt::escape(statement.spoken) == escapedText;
    });
    if (found == statements.end())
        refuse("a transcript line says nothing of the generated meeting");
    return *found;
}

// Each statement of a part's lines with its first segment's alias, in the
// order they are first said. A segment's text may go on over several lines
// of the same alias.
QList<Mention> firstMentions(const QString &prompt)
{
    // From "[s12 0:31] Ann: Ready: yes" it takes s12 and "Ready: yes", as the speaker's name ends
    // at the first colon.
    static const QRegularExpression line(QStringLiteral("^\\[(s[0-9]+) [^\\]]*\\] [^:]*: (.*)$"));
    QList<std::pair<QString, QString>> segments;
    for (const QString &text :
         framed(prompt, MeetingSummaryPrompt::extractionOpening, MeetingSummaryPrompt::extractionClosing)
             .split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            refuse("a transcript line has no evidence alias");
        // Pieces are joined with nothing between them: "We ship " and "Friday" under s4 become "We
        // ship Friday". Matching waits for whole segments, since statementShown compares whole
        // texts.
        if (!segments.isEmpty() && segments.last().first == match.captured(1))
            segments.last().second += match.captured(2);
        else
            segments.append({match.captured(1), match.captured(2)});
    }
    QList<Mention> mentions;
    for (const auto &[alias, text] : segments) {
        const MeetingStatement &statement = statementShown(text);
        if (std::none_of(mentions.begin(), mentions.end(),
                         [&](const Mention &mention) { return mention.statement == &statement; }))
            mentions.append({&statement, alias});
    }
    return mentions;
}

// The statements an overview has a sentence of, in its order, each with the
// evidence the overview cites for it.
QList<Mention> overviewMentions(const MeetingSummaryDraft &draft)
{
    QList<std::pair<qsizetype, const MeetingStatement *>> found;
    for (const MeetingStatement &statement : GeneratedMeeting::statements()) {
        if (const qsizetype at = draft.overview.indexOf(statement.overview); at >= 0)
            found.append({at, &statement});
    }
    if (found.size() != draft.overviewSegmentIDs.size())
        refuse("an overview cites other evidence than one alias for each of its sentences");
    // Orders by place in the text: sentences found at 48 and 0 become 0 and 48, then take the
    // first and second alias.
    std::sort(found.begin(), found.end());
    QList<Mention> mentions;
    for (qsizetype index = 0; index < found.size(); ++index)
        mentions.append({found[index].second, draft.overviewSegmentIDs[index]});
    return mentions;
}

// Replaces the text but appends to the evidence, so a draft that already has overview aliases must
// have them cleared first.
void setOverview(MeetingSummaryDraft &draft, const QList<Mention> &mentions)
{
    QStringList sentences;
    for (const Mention &mention : mentions) {
        sentences.append(mention.statement->overview);
        draft.overviewSegmentIDs.append(mention.alias);
    }
    draft.overview = sentences.join(u' ');
}

void appendNew(QStringList &into, const QStringList &from)
{
    for (const QString &alias : from) {
        if (!into.contains(alias))
            into.append(alias);
    }
}

// Each item of `from` into `into`: one it already holds gains the other's
// evidence, a new one is added after those.
template <typename Item, typename Same> void carry(QList<Item> &into, const QList<Item> &from, Same same)
{
    // Items added in this loop are searched too, so a duplicate within `from` is folded as well.
    // On a match the held item keeps its wording and its evidence grows: [s3, s9] with [s9, s12]
    // becomes [s3, s9, s12].
    for (const Item &item : from) {
        const auto held = std::find_if(into.begin(), into.end(), [&](const Item &other) { return same(item, other); });
        if (held == into.end())
            into.append(item);
        else
            appendNew(held->sourceSegmentIDs, item.sourceSegmentIDs);
    }
}

bool sameFact(const MeetingSummaryFact &one, const MeetingSummaryFact &other)
{
    return one.text == other.text;
}

// The same task with another owner or due date stays a separate item.
bool sameAction(const MeetingSummaryAction &one, const MeetingSummaryAction &other)
{
    return one.task == other.task && one.owner == other.owner && one.due == other.due;
}

// The JSON the merge prompt carries, its references read back.
QList<MeetingSummaryDraft> partialNotes(const QString &prompt)
{
    QString json = framed(prompt, MeetingSummaryPrompt::mergeOpening, MeetingSummaryPrompt::mergeClosing);
    // The ampersand is undone last: "&amp;lt;" must end as "&lt;", and would end as "<" if it were
    // undone first.
    json.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QList<MeetingSummaryDraft> drafts;
    try {
        const QJsonArray array = JsonReader::parseArray(json.toUtf8());
        for (const QJsonValue &draft : array)
            drafts.append(MeetingSummaryDraft::fromJson(JsonReader(draft.toObject())));
    } catch (const JsonDecodeError &) {
        refuse("the partial notes are no drafts");
    }
    if (drafts.size() != 2)
        refuse("a merge combines two drafts");
    return drafts;
}

} // namespace

MeetingSummaryDraft forPart(const QString &prompt)
{
    const QList<Mention> mentions = firstMentions(prompt);
    if (mentions.isEmpty())
        refuse("the part has no lines");
    MeetingSummaryDraft draft;
    draft.title = GeneratedMeeting::title();
    draft.titleSegmentIDs = {mentions.first().alias};
    draft.language = GeneratedMeeting::language();
    setOverview(draft, mentions);
    for (const auto &[statement, alias] : mentions) {
        const QStringList evidence{alias};
        switch (statement->kind) {
        case Kind::decision:
            draft.decisions.append({statement->note, evidence});
            break;
        case Kind::commitment:
            draft.actionItems.append({statement->note, statement->owner, statement->due, evidence});
            break;
        case Kind::question:
            draft.openQuestions.append({statement->note, evidence});
            break;
        case Kind::context:
            break;
        }
        // Independent of the kind, so a decision with reversed text gives an entry in both lists.
        if (!statement->reversed.isEmpty())
            draft.reversed.append({statement->reversed, evidence});
    }
    return draft;
}

MeetingSummaryDraft forMerge(const QString &prompt)
{
    const QList<MeetingSummaryDraft> drafts = partialNotes(prompt);
    const MeetingSummaryDraft &earlier = drafts.first();
    const MeetingSummaryDraft &later = drafts.last();
    // The title, its evidence and the language stay the earlier draft's.
    MeetingSummaryDraft merged = earlier;
    QList<Mention> overview = overviewMentions(earlier);
    // A statement in both drafts keeps the earlier alias alone, as the overview holds one per
    // sentence.
    for (const Mention &mention : overviewMentions(later)) {
        if (std::none_of(overview.begin(), overview.end(),
                         [&](const Mention &held) { return held.statement == mention.statement; }))
            overview.append(mention);
    }
    // The copy still holds the earlier aliases. Left in, s3 and s8 merged with s20 would give five
    // aliases for three sentences, and overviewMentions would refuse the draft in the next merge.
    merged.overviewSegmentIDs.clear();
    setOverview(merged, overview);
    carry(merged.decisions, later.decisions, sameFact);
    carry(merged.actionItems, later.actionItems, sameAction);
    carry(merged.openQuestions, later.openQuestions, sameFact);
    carry(merged.reversed, later.reversed, sameFact);
    return merged;
}

MeetingSummaryDraft answering(const MeetingSummaryModelRequest &request)
{
    return std::holds_alternative<MeetingSummaryModelRequest::Part>(request.stage) ? forPart(request.prompt)
                                                                                   : forMerge(request.prompt);
}

} // namespace vrell::bench::StandInDraft
