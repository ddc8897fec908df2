/*
 * Checks the quality of real summaries: a scripted ten-minute call goes through the local
 * summarizer with a full model, and the notes must hold the agreed decisions and tasks with the
 * right owners. The script is turned into timed segments, the summarizer runs once over them, and
 * small search helpers look for keywords in the result, since a model's exact wording cannot be
 * foreseen. The notes are also laid out as text, which is attached to the checks on them so that a
 * failed one shows what the model wrote. Without a model named in the environment the test is
 * skipped.
 */
#include "BuildSettings.h"
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LanguageModelCache.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "MeetingSummary/LocalMeetingSummarizer.h"
#include "RunBlocking.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

// One spoken line, with its start in seconds from the beginning of the call. The speaker is the
// lower-case identifier, which the test's roster maps to a display name.
struct Line {
    double start;
    const char *speaker;
    const char *text;
};

// Ten minutes of a planning call between the user and Dana: two decisions,
// three action items with an owner each, one task nobody takes, and
// suggestions nobody commits to.
const Line planningCall[] = {
    {0, "you", "Morning Dana, thanks for making time. I want to settle the beta date and the database today."},
    {11, "dana", "Morning. Sounds good, I have the numbers from the load tests with me."},
    {23, "you", "Let's start with the database. Where did the load tests land?"},
    {36, "dana", "Postgres handled twice the write volume of MongoDB on our workload, and the queries were simpler."},
    {50, "you", "And the operations side? Backups, failover?"},
    {62, "dana", "We already run Postgres for billing, so the team knows it. MongoDB would be new for on-call."},
    {77, "you", "That settles it for me. We go with Postgres for the new service, not MongoDB."},
    {89, "dana", "Agreed, Postgres it is."},
    {98, "you", "Then the existing prototype data has to move over. Who can take the migration?"},
    {110, "dana", "I'll write the migration script from the prototype to Postgres by Friday."},
    {122, "you", "Great, thank you."},
    {131, "dana", "Maybe at some point we could look at sharding, but not now."},
    {144, "you", "Sure, that's a thought for later. Now the beta. Marketing asked for a date."},
    {158, "dana", "Engineering can be ready by the end of February if nothing else slips."},
    {171, "you", "Support wants a week of buffer after the feature freeze."},
    {183, "dana", "Then the first Monday of March works: March 3rd."},
    {195, "you", "Okay. We launch the beta on March 3rd. I'll tell marketing that date."},
    {207, "dana", "Good. That gives us the buffer support asked for."},
    {219, "you", "Pricing is the other open piece for the beta. Finance needs a draft."},
    {232, "dana", "Do you have the tiers from last week?"},
    {243, "you", "Yes. I'll send the pricing draft to finance tomorrow morning."},
    {256, "dana", "Perfect. They were asking about it on Tuesday."},
    {267, "you", "What about the usability sessions? We wanted five customers before the beta."},
    {280, "dana", "I will book the usability sessions with five customers for next week."},
    {292, "you", "Thanks. Send me the slots when you have them."},
    {302, "dana", "Will do."},
    {311, "you", "It might be nice to refresh the logo for the launch too."},
    {323, "dana", "Perhaps, though I'm not sure it's worth it before the beta."},
    {335, "you", "Fair, let's not commit to that now."},
    {346, "dana", "Another idea: we could try a dark mode someday. Customers mention it now and then."},
    {359, "you", "Could be nice. Nothing for this release though."},
    {370, "dana", "Right. What about the onboarding documentation? It still describes the old setup."},
    {384, "you", "Yes, someone needs to update the onboarding docs before the beta. I don't have time for it."},
    {397, "dana", "Neither do I this month. We should find someone for it."},
    {409, "you", "Let's leave it open for now and raise it with the team."},
    {421, "dana", "Okay. Anything on the support tooling?"},
    {433, "you", "Support is happy with the current tools, no changes needed."},
    {445, "dana", "Good. And monitoring for the new service?"},
    {457, "you", "The existing dashboards cover it once the service is on Postgres."},
    {470, "dana", "Makes sense, Postgres metrics are already there."},
    {482, "you", "Let me recap. Postgres for the new service, beta on March 3rd."},
    {495, "dana", "And I write the migration script by Friday and book the usability sessions for next week."},
    {508, "you", "And I send the pricing draft to finance tomorrow."},
    {520, "dana", "The onboarding docs still need an owner."},
    {531, "you", "Right, that one stays open."},
    {543, "dana", "Maybe we revisit the logo after the beta, if there's time."},
    {556, "you", "Maybe. No promises."},
    {568, "dana", "Alright. Talk on Thursday?"},
    {580, "you", "Thursday works. Thanks Dana."},
    {591, "dana", "Thanks, bye."},
};

QList<MeetingSegment> transcript()
{
    QList<MeetingSegment> segments;
    const qsizetype count = qsizetype(std::size(planningCall));
    for (qsizetype index = 0; index < count; ++index) {
        const Line &line = planningCall[index];
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerID = QString::fromLatin1(line.speaker);
        segment.track = segment.speakerID == QStringLiteral("you") ? MeetingTrack::you : MeetingTrack::others;
        segment.start = line.start;
        // The script holds only start times, so a line ends half a second before the next one
        // begins: the first runs from 0 to 10.5 because the second starts at 11. The last has no
        // successor and ends at 600, the full ten minutes. New lines must therefore stay in rising
        // order, more than half a second apart.
        segment.end = index + 1 < count ? planningCall[index + 1].start - 0.5 : 600;
        // Latin-1 decoding is enough while the script stays plain ASCII. A character outside that
        // range would be garbled here.
        segment.text = QString::fromLatin1(line.text);
        segments.append(segment);
    }
    return segments;
}

// The action items whose task mentions `word`.
QList<MeetingActionItem> itemsAbout(const MeetingNotes &notes, const QString &word)
{
    QList<MeetingActionItem> found;
    for (const MeetingActionItem &item : notes.actionItems) {
        if (item.task.contains(word, Qt::CaseInsensitive))
            found.append(item);
    }
    return found;
}

// Case is ignored, and a part of a text is enough. An empty list gives false, so notes without
// decisions fail the checks that use this.
bool anyMentions(const QStringList &texts, const QString &word)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&word](const QString &text) { return text.contains(word, Qt::CaseInsensitive); });
}

// An item without an owner is written as "none", so a missing owner can be told from a wrong one
// in a failure text.
QString describe(const MeetingNotes &notes)
{
    QStringList lines{QStringLiteral("decisions:")};
    for (const QString &decision : notes.decisions)
        lines.append(QStringLiteral("  ") + decision);
    lines.append(QStringLiteral("action items:"));
    for (const MeetingActionItem &item : notes.actionItems)
        lines.append(QStringLiteral("  %1 (owner: %2)").arg(item.task, item.owner.value_or(QStringLiteral("none"))));
    return lines.join(u'\n');
}

} // namespace

// Runs the published model when one is named in the environment; skipped otherwise.
TEST(LocalSummarizerRealModel, SummarisesATenMinuteMeetingWithItsDecisionsItemsAndOwners)
{
    const QString model = qEnvironmentVariable("VRELL_LANGUAGE_MODEL");
    if (model.isEmpty())
        GTEST_SKIP() << "set VRELL_LANGUAGE_MODEL to qwen2.5-0.5b-instruct-q4_k_m.gguf";
    const QFileInfo file(model);
    // The cache is pointed at the folder and name of the given file, so the model is used where it
    // lies. The digest from the build settings ties the test to one exact model.
    const LanguageModelCache cache(file.absolutePath(), QString(), file.fileName(),
                                   QString::fromLatin1(BuildSettings::languageModelSha256));
    // Checked before the helper is set up, so that a wrong file is reported as such and not as a
    // poor summary.
    ASSERT_TRUE(cache.isInstalled()) << "the file is not the pinned model";
    LanguageModelHelperClient::Options options = HelperLanguageModel::standardOptions(cache);
    // The standard options are kept except for the helper's path, which has to be the program from
    // this build.
    options.helperPath = QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER);
    LanguageModelHelperClient client(options);
    HelperLanguageModel backend(cache, client);
    // The default budget is used, unlike in the tiny-model test, so the limits are the ordinary
    // ones.
    const LocalMeetingSummarizer summarizer(std::make_shared<LocalMeetingSummaryModel>(backend),
                                            MeetingSummaryBudget{});
    const MeetingSummaryContext context{QStringLiteral("account"), QUuid::createUuid(), QUuid::createUuid(),
                                        []() -> QCoro::Task<bool> { co_return true; }};

    const MeetingNotes notes = runBlocking(summarizer.notes(
        transcript(),
        {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("dana"), QStringLiteral("Dana")}},
        std::nullopt, context, {}, {}));
    // Laid out once, up front, because the checks below all attach it to their failure text.
    const std::string summary = describe(notes).toStdString();

    EXPECT_TRUE(anyMentions(notes.decisions, QStringLiteral("Postgres"))) << summary;
    // The shorter form also matches "March 3rd", so the model is free to write the date either
    // way.
    EXPECT_TRUE(anyMentions(notes.decisions, QStringLiteral("March 3"))) << summary;

    // Each task is found by one word that its action item should contain. The owners are display
    // names from the roster, so "Dana" is expected and not the identifier "dana".
    const struct {
        const char *about;
        std::optional<QString> owner;
    } items[] = {
        {"migration", QStringLiteral("Dana")},
        {"pricing", QStringLiteral("You")},
        {"usability", QStringLiteral("Dana")},
        {"onboarding", std::nullopt},
    };
    for (const auto &item : items) {
        const QList<MeetingActionItem> found = itemsAbout(notes, QString::fromLatin1(item.about));
        // Exactly one item is wanted. The call ends with a recap that names the tasks a second
        // time, so a summary that lists them twice fails here, as does one that leaves a task out.
        // It also guards the call to first() below.
        ASSERT_EQ(found.size(), 1) << item.about << "\n" << summary;
        EXPECT_EQ(found.first().owner, item.owner) << item.about << "\n" << summary;
    }
    // These ideas are raised and then put off in the call, so none may turn up as a task. The logo
    // is the hardest of them, since it comes back after the recap.
    for (const char *suggestion : {"logo", "dark mode", "sharding"})
        EXPECT_TRUE(itemsAbout(notes, QString::fromLatin1(suggestion)).isEmpty()) << suggestion << "\n" << summary;
}
