/*
 * Converts drafts between JSON and typed values and gathers the evidence aliases they cite.
 * Reading starts from bytes in decode, which hands a reader to fromJson, and that lets each fact
 * and action read itself; writing runs the other way from encoded through toJson. Both directions
 * spell out the same keys, so a key renamed on one side must be renamed on the other or a written
 * draft no longer reads back.
 */
#include "MeetingSummaryDraft.h"

#include "JsonReader.h"
#include "JsonWriter.h"

#include <QJsonArray>

namespace vrell {

namespace {

QJsonArray stringArray(const QStringList &strings)
{
    return QJsonArray::fromStringList(strings);
}

// Keeps the order and any duplicates of the array; duplicates collapse only when the aliases are
// gathered into a set.
QStringList readStrings(const JsonReader &reader, const QString &key)
{
    const QJsonArray array = reader.array(key);
    QStringList strings;
    strings.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        // QJsonValue::toString would turn a number or null into an empty string, so the type is
        // tested first. A number at index 2 of titleSegmentIDs gives a message ending in
        // "titleSegmentIDs[2] must be a string".
        if (!array.at(index).isString())
            throw JsonDecodeError(QStringLiteral("%1.%2[%3] must be a string").arg(reader.path(), key).arg(index));
        strings.append(array.at(index).toString());
    }
    return strings;
}

template <typename Item> QJsonArray objectArray(const QList<Item> &items)
{
    QJsonArray array;
    for (const Item &item : items)
        array.append(item.toJson());
    return array;
}

void insertAll(QSet<QString> &set, const QStringList &strings)
{
    for (const QString &string : strings)
        set.insert(string);
}

} // namespace

QJsonObject MeetingSummaryFact::toJson() const
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("sourceSegmentIDs"), stringArray(sourceSegmentIDs)}};
}

MeetingSummaryFact MeetingSummaryFact::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("text")), readStrings(reader, QStringLiteral("sourceSegmentIDs"))};
}

QJsonObject MeetingSummaryAction::toJson() const
{
    QJsonObject object{{QStringLiteral("task"), task},
                       {QStringLiteral("sourceSegmentIDs"), stringArray(sourceSegmentIDs)}};
    // Tests presence, not content: an owner that is present but empty is still written.
    if (owner)
        object.insert(QStringLiteral("owner"), *owner);
    if (due)
        object.insert(QStringLiteral("due"), *due);
    return object;
}

MeetingSummaryAction MeetingSummaryAction::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("task")), reader.optionalString(QStringLiteral("owner")),
            reader.optionalString(QStringLiteral("due")), readStrings(reader, QStringLiteral("sourceSegmentIDs"))};
}

// Starts from the critical set and adds the title, overview and open questions, so it always
// contains criticalEvidence. A list of aliases added to the draft later must be gathered here too.
QSet<QString> MeetingSummaryDraft::allEvidence() const
{
    QSet<QString> evidence = criticalEvidence();
    insertAll(evidence, titleSegmentIDs);
    insertAll(evidence, overviewSegmentIDs);
    for (const MeetingSummaryFact &question : openQuestions)
        insertAll(evidence, question.sourceSegmentIDs);
    return evidence;
}

// Decisions citing s1 and s2, an action citing s2 and a reversed entry citing s5 give s1, s2 and
// s5. An open question citing s7 adds nothing here, but does in allEvidence.
QSet<QString> MeetingSummaryDraft::criticalEvidence() const
{
    QSet<QString> evidence;
    for (const MeetingSummaryFact &decision : decisions)
        insertAll(evidence, decision.sourceSegmentIDs);
    for (const MeetingSummaryAction &action : actionItems)
        insertAll(evidence, action.sourceSegmentIDs);
    for (const MeetingSummaryFact &entry : reversed)
        insertAll(evidence, entry.sourceSegmentIDs);
    return evidence;
}

QJsonObject MeetingSummaryDraft::toJson() const
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("overview"), overview},
            {QStringLiteral("language"), language},
            {QStringLiteral("titleSegmentIDs"), stringArray(titleSegmentIDs)},
            {QStringLiteral("overviewSegmentIDs"), stringArray(overviewSegmentIDs)},
            {QStringLiteral("decisions"), objectArray(decisions)},
            {QStringLiteral("actionItems"), objectArray(actionItems)},
            {QStringLiteral("openQuestions"), objectArray(openQuestions)},
            {QStringLiteral("reversed"), objectArray(reversed)}};
}

QByteArray MeetingSummaryDraft::encoded() const
{
    return JsonWriter::write(toJson());
}

// Checks shape only: an alias or language code may be any string. Whether an alias was really
// shown to the model can only be told by comparing allEvidence with the evidenceIDs of the chunk.
// The first key that fails throws, so no half-filled draft is returned.
MeetingSummaryDraft MeetingSummaryDraft::fromJson(const JsonReader &reader)
{
    MeetingSummaryDraft draft;
    draft.title = reader.string(QStringLiteral("title"));
    draft.overview = reader.string(QStringLiteral("overview"));
    draft.language = reader.string(QStringLiteral("language"));
    draft.titleSegmentIDs = readStrings(reader, QStringLiteral("titleSegmentIDs"));
    draft.overviewSegmentIDs = readStrings(reader, QStringLiteral("overviewSegmentIDs"));
    draft.decisions = reader.objects(QStringLiteral("decisions"), MeetingSummaryFact::fromJson);
    draft.actionItems = reader.objects(QStringLiteral("actionItems"), MeetingSummaryAction::fromJson);
    draft.openQuestions = reader.objects(QStringLiteral("openQuestions"), MeetingSummaryFact::fromJson);
    draft.reversed = reader.objects(QStringLiteral("reversed"), MeetingSummaryFact::fromJson);
    return draft;
}

MeetingSummaryDraft MeetingSummaryDraft::decode(const QByteArray &json)
{
    return fromJson(JsonReader::parseObject(json));
}

} // namespace vrell
