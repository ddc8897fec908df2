/*
 * Turns a summary draft into the JSON text a model would have to write, and asks a separate probe
 * program whether the grammar made from the draft schema accepts such a text. The two functions
 * are independent: the first only builds bytes, and the second takes any bytes, so a test can also
 * pass it text that should be refused. Schema and text reach the probe as files in a temporary
 * folder, and the answer comes back as its exit code.
 */
#include "DraftGrammarProbe.h"

#include "LanguageModel/MeetingSummaryDraftSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell::testing {

QByteArray writtenUnderTheSchema(const MeetingSummaryDraft &draft)
{
    // Qt writes only whole documents, so the text is wrapped in an array for its escaping and the
    // brackets are cut off again: ["a"] becomes "a" with its quotes.
    const auto string = [](const QString &text) {
        return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    };
    const auto aliases = [](const QStringList &ids) {
        return QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    };
    const auto facts = [&](const QList<MeetingSummaryFact> &list) {
        QByteArrayList items;
        for (const MeetingSummaryFact &fact : list)
            items.append("{\"text\":" + string(fact.text) + ",\"sourceSegmentIDs\":" + aliases(fact.sourceSegmentIDs)
                         + "}");
        return "[" + items.join(',') + "]";
    };
    return "{\"title\":" + string(draft.title) + ",\"overview\":" + string(draft.overview)
        + ",\"language\":" + string(draft.language) + ",\"titleSegmentIDs\":" + aliases(draft.titleSegmentIDs)
        + ",\"overviewSegmentIDs\":" + aliases(draft.overviewSegmentIDs) + ",\"decisions\":" + facts(draft.decisions)
        + ",\"actionItems\":[],\"openQuestions\":" + facts(draft.openQuestions)
        + ",\"reversed\":" + facts(draft.reversed) + "}";
}

bool schemaGrammarAdmits(const QByteArray &text)
{
    QTemporaryDir folder;
    const auto place = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
    };
    QProcess probe;
    probe.start(QStringLiteral(VRELL_SCHEMA_GRAMMAR_PROBE),
                {place(QStringLiteral("schema.json"), MeetingSummaryDraftSchema::json()),
                 place(QStringLiteral("draft.json"), text)});
    // Exit code 0 means admitted and 1 refused. A higher code, a crash or a failed launch is no
    // answer, so it is reported as a test failure and not passed off as a refusal.
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() > 1) {
        ADD_FAILURE() << "the grammar probe failed: " << probe.readAllStandardError().constData();
        return false;
    }
    return probe.exitCode() == 0;
}

} // namespace vrell::testing
