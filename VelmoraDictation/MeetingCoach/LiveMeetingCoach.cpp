/*
 * Turns a growing transcript into one short suggestion at a time. An update stores the record,
 * schedule() waits out the minimum interval, and generate() prepares the prompt and starts the
 * coroutine request(), whose result returns through applyReply(), which shows it and schedules
 * again. Timers and replies carry the epoch of their run; stop() replaces it, so late ones cannot
 * change what a newer run shows. Only the newest record is kept, so updates during a model call
 * merge into one next request.
 */
#include "LiveMeetingCoach.h"

#include "MeetingCoachError.h"
#include "MeetingCoachPrompt.h"

#include <algorithm>
#include <cmath>

namespace vrell {

namespace {

// Rounds up so that a timer does not fire before its time: 0.0001 s becomes 1 ms, not 0.
std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000)));
}

QString errorText(MeetingCoachError::Kind kind)
{
    return MeetingCoachError::description(kind);
}

// Counts runs of characters between white space, so a lone dash is a word: "Go on - now" has four.
qsizetype wordCount(const QString &text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar character : text) {
        const bool space = character.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace

const QString &LiveMeetingCoach::startedMessage()
{
    static const QString text = QStringLiteral("Waiting for speech to appear in the transcript.");
    return text;
}

const QString &LiveMeetingCoach::savedMessage()
{
    static const QString text = QStringLiteral("Guidance saved on this Mac. Start the coach in a meeting to use it.");
    return text;
}

// An interval or timeout that is not finite falls back to its default; negative intervals become 0
// and timeouts at least 0.01 s. If the guidance cannot be loaded the object still exists, but
// start() and saveGuidance() refuse for its whole life.
LiveMeetingCoach::LiveMeetingCoach(const QString &accountID, const QString &baseDirectory,
                                   std::shared_ptr<MeetingCoachLanguageModel> model, MeetingCoachTimers &timers,
                                   double minimumInterval, double timeout, QObject *parent)
    : MeetingCoachController(parent)
    , m_accountID(accountID)
    , m_model(std::move(model))
    , m_timers(timers)
    , m_store(accountID, baseDirectory)
    , m_minimumInterval(std::isfinite(minimumInterval) ? std::max(minimumInterval, 0.0) : defaultMinimumInterval)
    , m_timeout(std::isfinite(timeout) ? std::max(timeout, smallestTimeout) : defaultTimeout)
{
    try {
        m_guidance = m_store.load();
    } catch (const MeetingCoachError &) {
        m_storageAvailable = false;
        m_message = errorText(MeetingCoachError::Kind::storage);
    }
}

bool LiveMeetingCoach::mayContinue() const
{
    return !m_invalidated && m_isRunning && m_authority && m_authority();
}

void LiveMeetingCoach::start(const MeetingRecord &record, std::function<bool()> isCurrent)
{
    if (m_invalidated || m_accountID.isEmpty() || record.status != MeetingStatus::recording || !isCurrent
        || !isCurrent())
        return;
    // Ends any earlier run. It also clears the message, so the messages below are set after it.
    stop();
    if (!m_storageAvailable) {
        m_message = errorText(MeetingCoachError::Kind::storage);
    } else if (const std::optional<QString> unavailable = m_model->availabilityMessage()) {
        m_message = unavailable;
    } else {
        m_epoch = QUuid::createUuid();
        m_meetingID = record.id;
        m_authority = std::move(isCurrent);
        m_isRunning = true;
        m_message = startedMessage();
        // Needs the meeting, the authority and the running flag set above, or it would not accept
        // the record.
        update(record);
    }
    emit changed();
}

void LiveMeetingCoach::update(const MeetingRecord &record)
{
    if (!m_isRunning)
        return;
    if (!mayContinue() || record.id != m_meetingID || record.status != MeetingStatus::recording) {
        stop();
        return;
    }
    m_pending = record;
    schedule();
}

void LiveMeetingCoach::stop()
{
    // The new epoch cuts off timers and replies still under way. Forgetting the fingerprint below
    // lets a new run ask about an unchanged transcript again.
    m_epoch = QUuid::createUuid();
    m_isRunning = false;
    m_isGenerating = false;
    m_pending.reset();
    m_authority = nullptr;
    m_meetingID.reset();
    m_lastFingerprint.reset();
    m_suggestion.reset();
    m_sourceTitles.clear();
    m_message.reset();
    m_scheduled.reset();
    m_deadline.reset();
    // The request clears m_inference itself once the model call returns.
    if (m_inference)
        m_inference->cancel();
    emit changed();
}

void LiveMeetingCoach::stopWithMessage(const QString &message)
{
    stop();
    m_message = message;
    emit changed();
}

void LiveMeetingCoach::schedule()
{
    // Does nothing while a call or a timer is outstanding; applyReply() calls it again when the
    // slot is free.
    if (!mayContinue() || m_inference || m_scheduled || !m_pending)
        return;
    // With an interval of 3 s, a request started at 100 s and the clock at 101 s, 2 s remain.
    // stop() keeps m_lastStarted, so a quick restart waits as well.
    const double delay = std::max(0.0, m_minimumInterval - (m_timers.uptime() - m_lastStarted));
    const QUuid epoch = m_epoch;
    m_scheduled = m_timers.after(milliseconds(std::min(delay, longestScheduledWait)),
                                 [coach = QPointer<LiveMeetingCoach>(this), epoch] {
                                     if (!coach || coach->m_epoch != epoch)
                                         return;
                                     // Dropped before generate(), since schedule() refuses while a
                                     // timer is held.
                                     coach->m_scheduled.reset();
                                     if (coach->mayContinue())
                                         coach->generate();
                                     else
                                         coach->stop();
                                 });
}

void LiveMeetingCoach::generate()
{
    if (!mayContinue() || m_inference || !m_pending)
        return;
    const MeetingRecord record = *std::exchange(m_pending, std::nullopt);

    MeetingCoachPrompt::Prepared prepared;
    try {
        prepared = MeetingCoachPrompt::prepare(record, m_guidance, m_suggestion.value_or(QString()));
    } catch (const MeetingCoachError &error) {
        // No speech yet is not a failure: the run goes on and the next update tries again.
        if (error.kind() == MeetingCoachError::Kind::emptyTranscript) {
            m_message = error.message();
            emit changed();
        } else {
            stopWithMessage(errorText(MeetingCoachError::Kind::failed));
        }
        return;
    } catch (...) {
        stopWithMessage(errorText(MeetingCoachError::Kind::failed));
        return;
    }
    // Nothing the prompt depends on has moved; m_lastStarted stays as it was, so the next update
    // is not held up by this attempt.
    if (prepared.fingerprint == m_lastFingerprint)
        return;
    if (const std::optional<QString> unavailable = m_model->availabilityMessage()) {
        stopWithMessage(*unavailable);
        return;
    }

    m_lastFingerprint = prepared.fingerprint;
    const QUuid epoch = m_epoch;
    const QUuid requestID = QUuid::createUuid();
    // The request's state is complete before request() is called: QCoro tasks start at once, so a
    // model that answers without suspending reaches applyReply() within that call.
    m_inferenceID = requestID;
    m_isGenerating = true;
    m_message.reset();
    m_lastStarted = m_timers.uptime();
    m_inference = CancellationToken();
    m_deadline = m_timers.after(milliseconds(std::min(m_timeout, longestTimeoutWait)),
                                [coach = QPointer<LiveMeetingCoach>(this), epoch, requestID] {
                                    if (coach)
                                        coach->applyTimeout(epoch, requestID);
                                });
    emit changed();
    // The task ends on its own; the coach keeps only the means to cancel it.
    auto task = request(this, m_model, prepared.request, *m_inference, epoch, requestID, prepared.sourceTitles);
}

// Static, with its parameters held by value, because the coach may be destroyed while the model
// works; the QPointer is then null and the reply is dropped.
QCoro::Task<void> LiveMeetingCoach::request(QPointer<LiveMeetingCoach> coach,
                                            std::shared_ptr<MeetingCoachLanguageModel> model,
                                            MeetingCoachRequest request, CancellationToken token, QUuid epoch,
                                            QUuid requestID, QStringList titles)
{
    std::optional<QString> reply;
    try {
        reply = co_await model->suggest(std::move(request), token);
    } catch (...) {
        // Counts as no reply. applyReply() looks at the cancellation first, so a cancelled call
        // that throws is not shown as a failure.
        reply.reset();
    }
    if (coach)
        coach->applyReply(epoch, requestID, reply, token.isCancelled(), titles);
}

void LiveMeetingCoach::applyReply(QUuid epoch, QUuid requestID, const std::optional<QString> &reply, bool cancelled,
                                  const QStringList &titles)
{
    if (m_inferenceID != requestID)
        return;
    m_inference.reset();
    m_inferenceID.reset();
    // The run that asked has been stopped. A newer run could not schedule while this call held the
    // slot, so its waiting record gets its turn now.
    if (m_epoch != epoch) {
        schedule();
        return;
    }
    m_deadline.reset();
    m_isGenerating = false;
    if (!mayContinue() || cancelled) {
        stop();
        return;
    }
    if (!reply) {
        stopWithMessage(errorText(MeetingCoachError::Kind::failed));
        return;
    }
    const std::optional<QString> accepted = acceptedReply(*reply);
    if (!accepted) {
        stopWithMessage(errorText(MeetingCoachError::Kind::invalidResponse));
        return;
    }
    m_suggestion = accepted;
    m_sourceTitles = titles;
    emit changed();
    // Picks up a record that arrived during the call; without one it returns at once.
    schedule();
}

// Refuses a reply over the limits instead of cutting it: 40 words pass, 41 do not. Size is
// measured in UTF-8, where "ä" takes two bytes.
std::optional<QString> LiveMeetingCoach::acceptedReply(const QString &reply)
{
    const QString trimmed = reply.trimmed();
    if (trimmed.isEmpty() || trimmed.toUtf8().size() > maximumReplyBytes || wordCount(trimmed) > maximumReplyWords
        || trimmed.contains(QChar(u'\0')))
        return std::nullopt;
    return trimmed;
}

void LiveMeetingCoach::applyTimeout(QUuid epoch, QUuid requestID)
{
    if (m_epoch != epoch || m_inferenceID != requestID)
        return;
    m_deadline.reset();
    // Stopping cancels the call but leaves m_inference set until the model returns, so a restart
    // waits for it.
    if (mayContinue())
        stopWithMessage(errorText(MeetingCoachError::Kind::timedOut));
}

void LiveMeetingCoach::saveGuidance(const MeetingCoachGuidance &guidance)
{
    if (m_invalidated)
        throw MeetingCoachError(MeetingCoachError::Kind::storage);
    guidance.validate();
    if (!m_storageAvailable)
        throw MeetingCoachError(MeetingCoachError::Kind::storage);
    // Written before anything changes here: if saving throws, the run and the old guidance stay as
    // they were.
    m_store.save(guidance);
    stop();
    m_guidance = guidance;
    m_message = savedMessage();
    emit changed();
}

std::optional<QString> LiveMeetingCoach::unavailableMessage() const
{
    if (m_invalidated)
        return QStringLiteral("This account session ended.");
    return m_model->availabilityMessage();
}

void LiveMeetingCoach::invalidate()
{
    stop();
    m_invalidated = true;
    // Clears only the copy in memory; the store is not called.
    m_guidance = {};
    emit changed();
}

} // namespace vrell
