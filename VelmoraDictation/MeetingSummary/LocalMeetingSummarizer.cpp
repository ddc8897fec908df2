/*
 * Turns a transcript into meeting notes through a language model, within the limits of a budget.
 * summarize() filters and sorts the segments, gives each a short alias, drafts every chunk and
 * then merges neighbouring drafts until one is left. Each model call goes through generate(),
 * which rejects a draft whose size, cited evidence or language does not hold. The drafts speak of
 * aliases throughout; notesFrom() maps them back to segment ids at the end. The context is checked
 * around model calls and progress reports, so an unwanted run stops at the next check.
 */
#include "LocalMeetingSummarizer.h"

#include "MeetingSummaryChunker.h"
#include "MeetingSummaryError.h"
#include "MeetingSummaryPrompt.h"
#include "Meetings/MeetingJson.h"
#include "OwnerGrounding.h"
#include "ReferenceDate.h"
#include "TextUtilities.h"
#include "Transcription/LanguageRecognizer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace vrell {

namespace {

using Kind = MeetingSummaryError::Kind;

// The recognizer sees at most this many segments, this many characters each.
constexpr int sampledSegments = 80;
constexpr int sampledCharacters = 250;
constexpr double confidentLanguage = 0.5;

QString unsupportedLanguageMessage()
{
    return QStringLiteral(
        "Apple Intelligence does not support this summary language. Your transcript and export still work.");
}

QString upperCaseID(const MeetingSegment &segment)
{
    return segment.id.toString(QUuid::WithoutBraces).toUpper();
}

// A segment of zero length passes, since start may equal end.
bool hasValidTimes(const MeetingSegment &segment)
{
    return std::isfinite(segment.start) && std::isfinite(segment.end) && segment.start >= 0
        && segment.start <= segment.end;
}

// The segments with text, in transcript order; throws when there are none or
// their ids or times cannot serve as evidence.
QList<MeetingSegment> usableSegments(const QList<MeetingSegment> &transcript)
{
    QList<MeetingSegment> usable;
    std::copy_if(transcript.begin(), transcript.end(), std::back_inserter(usable),
                 [](const MeetingSegment &segment) { return !segment.text.trimmed().isEmpty(); });
    if (usable.isEmpty())
        throw MeetingSummaryError(Kind::emptyTranscript);
    QSet<QUuid> ids;
    for (const MeetingSegment &segment : usable) {
        // Ids must be unique because the aliases are keyed by them; a duplicate would leave two
        // aliases for one segment. Segments without text were filtered out before, so their ids
        // and times do not matter.
        if (ids.contains(segment.id) || !hasValidTimes(segment))
            throw MeetingSummaryError(Kind::invalidEvidence);
        ids.insert(segment.id);
    }
    // Runs after the time check because a NaN start would break the ordering the sort relies on.
    // Segments with the same start are ordered by id, so the result, and with it the aliases and
    // the digest, does not depend on the order of the input.
    std::stable_sort(usable.begin(), usable.end(), [](const MeetingSegment &a, const MeetingSegment &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return upperCaseID(a) < upperCaseID(b);
    });
    return usable;
}

// Gives "en" for "en-GB", and an empty string for an empty code, which callers have to handle.
QString primarySubtag(const QString &code)
{
    return code.split(u'-', Qt::SkipEmptyParts).value(0).toLower();
}

// Needs at least one alias, no repeats and nothing outside the allowed set. For example, s1 cited
// twice fails because the set holds one entry and the list two.
bool isCitable(const QStringList &aliases, const QSet<QString> &allowed)
{
    const QSet<QString> distinct(aliases.begin(), aliases.end());
    return !aliases.isEmpty() && distinct.size() == aliases.size() && allowed.contains(distinct);
}

void requireCitable(const QString &text, const QStringList &aliases, const QSet<QString> &allowed)
{
    if (text.trimmed().isEmpty() || !isCitable(aliases, allowed))
        throw MeetingSummaryError(Kind::invalidEvidence);
}

void requireFactsCitable(const QList<MeetingSummaryFact> &facts, const QSet<QString> &allowed)
{
    for (const MeetingSummaryFact &fact : facts)
        requireCitable(fact.text, fact.sourceSegmentIDs, allowed);
}

// Every statement cites evidence the draft was shown, and nothing that an
// input cited for a decision, an action or a reversed plan was dropped.
void checkEvidence(const MeetingSummaryDraft &draft, const QSet<QString> &allowed, const QSet<QString> &required)
{
    requireCitable(draft.title, draft.titleSegmentIDs, allowed);
    requireCitable(draft.overview, draft.overviewSegmentIDs, allowed);
    requireFactsCitable(draft.decisions, allowed);
    for (const MeetingSummaryAction &action : draft.actionItems)
        requireCitable(action.task, action.sourceSegmentIDs, allowed);
    requireFactsCitable(draft.openQuestions, allowed);
    requireFactsCitable(draft.reversed, allowed);
    // Tests that required is a subset: if the inputs cited s2 and s5 and the draft keeps only s2,
    // it is rejected. An empty required set always passes, which is how extraction calls use it.
    if (!draft.criticalEvidence().contains(required))
        throw MeetingSummaryError(Kind::invalidEvidence);
}

// The draft is in a language the model writes, and in the run's language
// when it has one; regional variants of that language pass.
void checkLanguage(const MeetingSummaryDraft &draft, const MeetingSummaryModelRequest &request,
                   const MeetingSummaryLanguageModel &model)
{
    // The language the draft names must resolve to a code even when the run has none of its own,
    // because notesFrom() then records the draft's language.
    const std::optional<QString> code = MeetingSummaryPrompt::languageCode(draft.language);
    if (!code || !model.supportsLanguage(*code))
        throw MeetingSummaryError(Kind::invalidResponse);
    if (!request.language)
        return;
    // Only the part before the first hyphen is compared, so a run in "en-US" takes a draft in
    // "en-GB" but not one in "fr". An empty subtag is refused rather than matched with another
    // empty one.
    const QString wanted = primarySubtag(*request.language);
    if (wanted.isEmpty() || wanted != primarySubtag(*code))
        throw MeetingSummaryError(Kind::invalidResponse);
}

// One model call and the checks of its draft.
QCoro::Task<MeetingSummaryDraft> generate(std::shared_ptr<MeetingSummaryLanguageModel> model,
                                          MeetingSummaryBudget budget, MeetingSummaryModelRequest request,
                                          QSet<QString> allowedEvidence, QSet<QString> requiredEvidence,
                                          MeetingSummaryContext context, CancellationToken token)
{
    co_await context.check(token);
    // Tested before the call, so an oversized request never reaches the model.
    if (request.utf8Count() > budget.maximumRequestBytes)
        throw MeetingSummaryError(Kind::inputTooLarge);
    std::optional<MeetingSummaryDraft> draft;
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the context has to be awaited before the failure is judged.
    std::exception_ptr failure;
    try {
        auto generating = model->generate(request, token);
        draft = co_await std::move(generating);
    } catch (...) {
        failure = std::current_exception();
    }
    // A run that is no longer wanted ends as cancelled, whatever the model said.
    co_await context.check(token);
    if (failure) {
        // Cancellation and the summarizer's own errors pass unchanged, so callers can tell them
        // apart. Any other exception becomes the general failed kind, and its own text goes no
        // further.
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            throw;
        } catch (const MeetingSummaryError &) {
            throw;
        } catch (...) {
            throw MeetingSummaryError(Kind::failed);
        }
    }
    // The draft is set here, since a missing one means a failure that was thrown above. Its size
    // is limited because drafts become input to the merge prompts.
    if (draft->encoded().size() > budget.maximumDraftBytes)
        throw MeetingSummaryError(Kind::inputTooLarge);
    checkEvidence(*draft, allowedEvidence, requiredEvidence);
    checkLanguage(*draft, request, *model);
    co_return std::move(*draft);
}

// Holds references across its waits, so the caller must await it at once and keep the arguments
// alive, as summarize() does. An empty progress function is allowed; the context is still checked.
// The second check catches a run that became unwanted while the callback was awaited.
QCoro::Task<void> report(const MeetingSummarizer::ProgressReport &progress, MeetingSummaryProgress value,
                         const MeetingSummaryContext &context, const CancellationToken &token)
{
    co_await context.check(token);
    if (progress) {
        auto reporting = progress(value);
        co_await std::move(reporting);
    }
    co_await context.check(token);
}

// Keeps the order of the aliases and leaves out one that has no segment.
QList<QUuid> segmentIDs(const QStringList &aliases, const QHash<QString, QUuid> &segmentForAlias)
{
    QList<QUuid> ids;
    for (const QString &alias : aliases) {
        if (const auto found = segmentForAlias.constFind(alias); found != segmentForAlias.constEnd())
            ids.append(*found);
    }
    return ids;
}

// Returns one list per fact, in the order factTexts() uses, so entry i of the provenance belongs
// to text i of the notes. Both must go on reading the same fact list.
QList<QList<QUuid>> factSegmentIDs(const QList<MeetingSummaryFact> &facts, const QHash<QString, QUuid> &segmentForAlias)
{
    QList<QList<QUuid>> ids;
    for (const MeetingSummaryFact &fact : facts)
        ids.append(segmentIDs(fact.sourceSegmentIDs, segmentForAlias));
    return ids;
}

QStringList factTexts(const QList<MeetingSummaryFact> &facts)
{
    QStringList texts;
    for (const MeetingSummaryFact &fact : facts)
        texts.append(fact.text);
    return texts;
}

QString digest(const QList<MeetingSegment> &segments)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(MeetingJson::segmentsBytes(segments), QCryptographicHash::Sha256).toHex());
}

MeetingNotes notesFrom(const MeetingSummaryDraft &draft, const QList<MeetingSegment> &usable,
                       const QHash<QString, QUuid> &segmentForAlias, const std::optional<QString> &language,
                       const QMap<QString, QString> &roster, const QString &engine)
{
    QList<MeetingActionItem> actions;
    for (const MeetingSummaryAction &action : draft.actionItems) {
        // The actions start out as unchecked; OwnerGrounding::ground() receives them below
        // together with the segments and the roster.
        actions.append({QUuid::createUuid(), action.task, action.owner, std::nullopt, action.due,
                        segmentIDs(action.sourceSegmentIDs, segmentForAlias), MeetingGrounding::unchecked});
    }
    MeetingSummaryProvenance provenance;
    // Covers the filtered and sorted segments, not the raw transcript, so a segment holding only
    // blanks has no effect on the digest.
    provenance.transcriptSHA256 = digest(usable);
    provenance.promptVersion = LocalMeetingSummarizer::promptVersion;
    // Without a language for the run, the one the draft names is recorded as it stands.
    provenance.language = language ? *language : draft.language;
    for (const MeetingSegment &segment : usable)
        provenance.sourceSegmentIDs.append(segment.id);
    provenance.titleSegmentIDs = segmentIDs(draft.titleSegmentIDs, segmentForAlias);
    provenance.overviewSegmentIDs = segmentIDs(draft.overviewSegmentIDs, segmentForAlias);
    provenance.decisionSegmentIDs = factSegmentIDs(draft.decisions, segmentForAlias);
    provenance.openQuestionSegmentIDs = factSegmentIDs(draft.openQuestions, segmentForAlias);
    provenance.reversedSegmentIDs = factSegmentIDs(draft.reversed, segmentForAlias);

    MeetingNotes notes;
    notes.title = draft.title;
    notes.overview = draft.overview;
    notes.decisions = factTexts(draft.decisions);
    notes.actionItems = OwnerGrounding::ground(actions, usable, roster);
    notes.openQuestions = factTexts(draft.openQuestions);
    notes.reversed = factTexts(draft.reversed);
    notes.engine = engine;
    notes.generatedAt = ReferenceDate::secondsSinceReference(QDateTime::currentDateTimeUtc());
    notes.provenance = std::move(provenance);
    return notes;
}

// Whatever can be refused without the model is tested first: availability, budget, usable
// segments, language and number of parts. Such a run ends before any draft is generated. All
// arguments are taken by value because the coroutine can outlive its caller's variables.
QCoro::Task<MeetingNotes> summarize(std::shared_ptr<MeetingSummaryLanguageModel> model, MeetingSummaryBudget budget,
                                    LocalMeetingSummarizer::LanguageDetector detectLanguage,
                                    QList<MeetingSegment> transcript, QMap<QString, QString> roster,
                                    std::optional<QString> languageSetting, MeetingSummaryContext context,
                                    MeetingSummarizer::ProgressReport progress, CancellationToken token)
{
    co_await context.check(token);
    const MeetingSummaryAvailability availability = model->availability();
    if (!availability.isAvailable())
        throw MeetingSummaryError::unavailable(*availability.unavailableMessage);
    if (!budget.isRunnable())
        throw MeetingSummaryError(Kind::inputTooLarge);
    const QList<MeetingSegment> usable = usableSegments(transcript);

    // The setting wins and detection is only a fallback. If neither gives a code, language stays
    // empty and checkLanguage() accepts a draft in any language the model supports.
    std::optional<QString> language = MeetingSummaryPrompt::languageCode(languageSetting);
    if (!language && detectLanguage)
        language = MeetingSummaryPrompt::languageCode(detectLanguage(usable));
    if (language && !model->supportsLanguage(*language))
        throw MeetingSummaryError::unavailable(unsupportedLanguageMessage());

    // Two maps for the two directions: the chunker looks up aliases by segment id, and notesFrom()
    // looks up ids by alias. Numbering follows the sorted order from 1, so the third usable
    // segment is s3.
    QHash<QUuid, QString> aliases;
    QHash<QString, QUuid> segmentForAlias;
    for (qsizetype position = 0; position < usable.size(); ++position) {
        const QString alias = QStringLiteral("s%1").arg(position + 1);
        aliases.insert(usable[position].id, alias);
        segmentForAlias.insert(alias, usable[position].id);
    }
    const QList<MeetingSummaryChunk> chunks = MeetingSummaryChunker::chunks(usable, roster, aliases, language, budget);
    const int parts = int(chunks.size());
    if (!budget.admitsParts(parts))
        throw MeetingSummaryError(Kind::inputTooLarge);

    using Stage = MeetingSummaryProgress::Stage;
    const MeetingSummaryProgress preparing{Stage::preparing, 0, parts};
    co_await report(progress, preparing, context, token);
    const QString header = MeetingSummaryPrompt::header(roster, language);
    // Captures by reference, which holds because it is used only inside this coroutine, whose
    // frame keeps the locals alive across waits.
    const auto request = [&](QString prompt, MeetingSummaryModelRequest::Stage stage) {
        return MeetingSummaryModelRequest{MeetingSummaryPrompt::instructions(), std::move(prompt), stage,
                                          budget.maximumResponseTokens, language};
    };

    QList<MeetingSummaryDraft> level;
    // Chunks are drafted one after another, so the drafts stay in transcript order. Each may cite
    // only its own chunk's evidence, and none is required yet because no earlier draft exists to
    // lose any. The request counts parts from 0 and the progress from 1: index 0 of 4 is reported
    // as 1 of 4.
    for (int index = 0; index < parts; ++index) {
        const MeetingSummaryChunk &chunk = chunks[index];
        auto extracting = generate(model, budget,
                                   request(MeetingSummaryPrompt::extraction(chunk.lines, header),
                                           MeetingSummaryModelRequest::Part{index, parts}),
                                   chunk.evidenceIDs, {}, context, token);
        level.append(co_await std::move(extracting));
        const MeetingSummaryProgress partDone{Stage::part, index + 1, parts};
        co_await report(progress, partDone, context, token);
    }

    // Counts merges over all levels. Each merge removes one draft, so reaching a single one takes
    // parts - 1 of them: 5 drafts become 3, then 2, then 1, with 2 + 1 + 1 = 4 merges. A single
    // part skips the loop.
    int merged = 0;
    for (int depth = 1; level.size() >= 2; ++depth) {
        const int pairs = int(level.size() / 2);
        QList<MeetingSummaryDraft> next;
        for (int pair = 0; pair < pairs; ++pair) {
            // These references stay valid across the wait because level is replaced only after all
            // its pairs are done.
            const MeetingSummaryDraft &earlier = level[2 * pair];
            const MeetingSummaryDraft &later = level[2 * pair + 1];
            // A merged draft may cite whatever either input cited, and must keep the critical
            // evidence of both.
            auto merging = generate(model, budget,
                                    request(MeetingSummaryPrompt::merge({earlier, later}, header),
                                            MeetingSummaryModelRequest::Merge{depth, pair, pairs}),
                                    earlier.allEvidence() | later.allEvidence(),
                                    earlier.criticalEvidence() | later.criticalEvidence(), context, token);
            next.append(co_await std::move(merging));
            const MeetingSummaryProgress mergeDone{Stage::merge, ++merged, parts - 1};
            co_await report(progress, mergeDone, context, token);
        }
        // With an odd count the last draft has no partner and moves up unchanged. It stays last,
        // so the drafts remain in transcript order.
        if (level.size() % 2 == 1)
            next.append(level.last());
        level = std::move(next);
    }
    // Guards first() below, which needs at least one draft.
    if (level.isEmpty())
        throw MeetingSummaryError(Kind::emptyTranscript);

    const MeetingSummaryProgress checking{Stage::checking, 0, 1};
    co_await report(progress, checking, context, token);
    // The grounding of action items happens in this call, which is why the checking stage is
    // reported just before it.
    MeetingNotes notes = notesFrom(level.first(), usable, segmentForAlias, language, roster, model->engine());
    const MeetingSummaryProgress finished{Stage::finished, 1, 1};
    co_await report(progress, finished, context, token);
    co_await context.check(token);
    co_return notes;
}

} // namespace

LocalMeetingSummarizer::LocalMeetingSummarizer(std::shared_ptr<MeetingSummaryLanguageModel> model,
                                               MeetingSummaryBudget budget, LanguageDetector detectLanguage)
    : m_model(std::move(model))
    , m_budget(budget)
    , m_detectLanguage(std::move(detectLanguage))
{
}

QCoro::Task<MeetingNotes> LocalMeetingSummarizer::notes(QList<MeetingSegment> transcript, QMap<QString, QString> roster,
                                                        std::optional<QString> language, MeetingSummaryContext context,
                                                        ProgressReport progress, CancellationToken token) const
{
    // The run owns copies of everything it needs, so the summarizer may go
    // while it runs.
    return summarize(m_model, m_budget, m_detectLanguage, std::move(transcript), std::move(roster), std::move(language),
                     std::move(context), std::move(progress), std::move(token));
}

// Samples segments spread over the transcript instead of reading all of it. An empty result means
// no hypothesis or one below the confidence limit; a probability of exactly 0.5 still counts.
std::optional<QString> LocalMeetingSummarizer::transcriptLanguage(const QList<MeetingSegment> &segments)
{
    // The division rounds down, so the loop also needs the fed limit: 200 segments give a step of
    // 2, which alone would feed 100 segments instead of 80. Below 80 segments the step is 1, as a
    // step of 0 would never advance.
    const qsizetype step = segments.size() < sampledSegments ? 1 : segments.size() / sampledSegments;
    QString sample;
    int fed = 0;
    for (qsizetype index = 0; index < segments.size() && fed < sampledSegments; index += step, ++fed)
        sample += Text::graphemeClusters(segments[index].text).mid(0, sampledCharacters).join(QString()) + u'\n';
    const std::optional<LanguageHypothesis> hypothesis = LanguageRecognizer::dominantLanguage(sample);
    if (!hypothesis || hypothesis->probability < confidentLanguage)
        return std::nullopt;
    return hypothesis->code;
}

} // namespace vrell
