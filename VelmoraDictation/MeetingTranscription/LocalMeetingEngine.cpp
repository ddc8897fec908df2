/*
 * Prepares the local speech models and creates the meeting sessions that use them. prepare() loads
 * the recogniser first, whose failure ends the call, then voice activity and, if asked, speaker
 * separation, whose failures are collected as warnings. makeSession() refuses to work until the
 * recogniser has been prepared once. Sessions share the engine's speech object and its current
 * separator, and a session's cancellation callback makes the engine replace that separator.
 * standardSeparator() supplies one that loads its diarizer through the common preparation gate.
 */
#include "LocalMeetingEngine.h"

#include "MeetingLocalSpeech.h"
#include "MeetingSpeechModelPreparation.h"
#include "Meetings/MeetingCaptureHooks.h"
#include "Meetings/SpeakerSeparationAvailability.h"
#include "SpeakerAssignment.h"
#include "SpeakerSeparation/OfflineMeetingSpeakerDiarizer.h"
#include "SpeakerSeparation/SpeakerSeparator.h"

#include <QPointer>
#include <QStringList>

namespace vrell {
namespace {

const QString voiceActivityWarning = QStringLiteral(
    "Voice activity uses audio levels because the optional local model could not be prepared.");

// What separation asks of speaker assignment: a clear, well covered winner.
const SpeakerAssignment::Configuration separationAssignment{0.5f, 0.2, 0.5, 0.1};

SpeakerSeparator::Labelling assignSpeakers(const std::vector<MeetingSegment> &segments,
                                           const std::vector<SpeakerTurn> &turns)
{
    SpeakerAssignment::Assignment assignment = SpeakerAssignment::assign(segments, turns, separationAssignment);
    return {std::move(assignment.segments), assignment.roster.toStdMap()};
}

// Loads the helper diarizer inside the meeting model preparation gate.
QCoro::Task<void> loadInto(std::shared_ptr<std::shared_ptr<MeetingSpeakerDiarizing>> diarizer, bool allowDownloads,
                           SpeakerSeparator::ProgressCallback onProgress, CancellationToken token)
{
    QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> loading = OfflineMeetingSpeakerDiarizer::load(
        allowDownloads,
        [token, onProgress](double value) {
            // Progress that arrives after cancellation is dropped, so the caller does not see a
            // cancelled load move on.
            if (!token.isCancelled())
                onProgress(value);
        },
        token);
    *diarizer = co_await loading;
}

QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> loadThroughPreparationGate(
    bool allowDownloads, SpeakerSeparator::ProgressCallback onProgress, CancellationToken token)
{
    // The gate runs a task without a result, so the loaded diarizer comes back through this shared
    // slot. It is empty until the gate's task has finished and must not be read earlier.
    const auto diarizer = std::make_shared<std::shared_ptr<MeetingSpeakerDiarizing>>();
    QCoro::Task<void> prepared = MeetingSpeechModelPreparation::run(
        allowDownloads, [=] { return loadInto(diarizer, allowDownloads, onProgress, token); }, token);
    co_await prepared;
    co_return *diarizer;
}

// The warning of an optional model whose preparation failed; a cancellation
// is passed on and ends the whole preparation.
QCoro::Task<std::optional<QString>> warningIfFailed(QCoro::Task<void> preparation, QString warning)
{
    try {
        co_await preparation;
    } catch (const CancelledError &) {
        // This handler must stand before the general one; otherwise a cancellation would become a
        // warning and prepare() would go on to the next model.
        throw;
    } catch (...) {
        co_return warning;
    }
    co_return std::nullopt;
}

} // namespace

std::shared_ptr<SpeakerSeparator> LocalMeetingEngine::standardSeparator()
{
    return SpeakerSeparator::make(loadThroughPreparationGate, assignSpeakers);
}

// A null speech object is replaced by a new one. The factory is called from the member, since the
// parameter has been moved from; m_makeSeparator must therefore be declared before m_separator,
// because members are initialised in declaration order.
LocalMeetingEngine::LocalMeetingEngine(std::shared_ptr<MeetingLocalSpeech> speech, SeparatorFactory makeSeparator,
                                       MeetingSession::CaptureDevices devices)
    : m_speech(speech ? std::move(speech) : std::make_shared<MeetingLocalSpeech>())
    , m_makeSeparator(std::move(makeSeparator))
    , m_devices(std::move(devices))
    , m_separator(m_makeSeparator())
{
}

LocalMeetingEngine::~LocalMeetingEngine() = default;

QCoro::Task<void> LocalMeetingEngine::prepare(bool diarization, std::function<void(double)> progress,
                                              CancellationToken token)
{
    // The engine may be destroyed while this coroutine is suspended. The local copy keeps the
    // speech object alive, and `self` is checked after a wait before members are touched again.
    const QPointer<LocalMeetingEngine> self(this);
    const auto speech = m_speech;
    QCoro::Task<void> recogniser = speech->prepare(true, progress, token);
    co_await recogniser;
    if (!self)
        throw CancelledError();
    // Set before the cancellation check: the recogniser is loaded at this point, so sessions can
    // be made even if the rest is cancelled.
    m_isReady = true;
    token.throwIfCancelled();

    QStringList warnings;
    QCoro::Task<std::optional<QString>> detector = warningIfFailed(speech->prepareVoiceActivity(true, progress, token),
                                                                   voiceActivityWarning);
    if (const std::optional<QString> warning = co_await detector)
        warnings.append(*warning);
    if (!self)
        throw CancelledError();
    token.throwIfCancelled();
    if (diarization) {
        // Held locally because m_separator may be replaced by a session's cancellation while this
        // preparation is suspended.
        const auto separator = m_separator;
        QCoro::Task<std::optional<QString>> separation = warningIfFailed(
            separator->prepare(true, progress, token), SpeakerSeparationAvailability::unavailableText());
        if (const std::optional<QString> warning = co_await separation)
            warnings.append(*warning);
        if (!self)
            throw CancelledError();
        token.throwIfCancelled();
    }
    // Warnings are reported by throwing, yet m_isReady stays true, so a caller that catches this
    // can still make a session. The texts are joined into one message after the sentence that
    // transcription is ready.
    if (!warnings.isEmpty())
        throw MeetingCoordinatorError::unavailable(QStringLiteral("Local transcription is ready. ")
                                                   + warnings.join(QLatin1Char(' ')));
}

std::unique_ptr<MeetingSessionDriving> LocalMeetingEngine::makeSession(const QUuid &id, const QString &accountID,
                                                                       const QString &directory, bool microphoneOnly,
                                                                       const std::optional<QString> &deviceUID,
                                                                       bool diarization,
                                                                       MeetingSessionCallbacks callbacks)
{
    if (!m_isReady)
        throw MeetingCoordinatorError::unavailable(QStringLiteral("Prepare the local meeting voice model first."));
    const auto separator = m_separator;
    // The callback may outlive the engine, hence the QPointer. Comparing separators matters when
    // an older session is cancelled late: the engine may already hold a newer one, which must not
    // be thrown away.
    const auto onCancelled = [self = QPointer<LocalMeetingEngine>(this), separator] {
        // A cancelled separator is done for good; the next session gets a new one.
        if (self && self->m_separator == separator)
            self->m_separator = self->m_makeSeparator();
    };
    return std::make_unique<MeetingSession>(id, accountID, directory, microphoneOnly, deviceUID, diarization, m_speech,
                                            m_speech, separator, std::move(callbacks), onCancelled, m_devices);
}

} // namespace vrell
