/*
 * Stands in for the services dictation uses, so that a test decides when a wait ends and which
 * call fails. Calls leave their trace in public lists and counters, while optional fields set
 * beforehand choose refusals and errors. Asynchronous work waits on an AsyncEvent: timed waits end
 * through fire() or cancellation, held speech requests through release(). The meeting hooks and
 * the speech clients point back to the double that made them, so it must outlive them.
 */
#include "FakeDictationServices.h"

#include "FakeTranscriber.h"

#include <qcoro/qcorofuture.h>

namespace vrell::testing {

void FakeDictationIndicator::show(LevelProvider provider)
{
    calls.append(QStringLiteral("show"));
    levelProvider = std::move(provider);
}

void FakeDictationIndicator::showOsmet(bool paused, LevelProvider provider)
{
    calls.append(paused ? QStringLiteral("osmet:paused") : QStringLiteral("osmet"));
    levelProvider = std::move(provider);
}

// The duration is only a label for fire() and pending() to match; no time is measured. The list
// and the cancel callback hold copies of the event, and setting either one has to wake this
// coroutine.
QCoro::Task<void> ManualSleeper::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    AsyncEvent wake;
    m_waits.append({duration, wake});
    const auto registration = token.onCancel([wake] { wake.set(); });
    co_await wake.future();
    // Firing and cancelling wake the same event, so the token tells them apart; without this a
    // cancelled wait would look like one that ran its time.
    token.throwIfCancelled();
}

int ManualSleeper::fire(std::chrono::milliseconds duration)
{
    int fired = 0;
    const auto waits = m_waits;
    // Matching and already cancelled waits leave the list before any is woken, so a wait added by
    // resumed code stays for a later call. With two waits of 500 ms, one of them cancelled, both
    // go and fire() returns 1.
    m_waits.removeIf([duration](const Wait &wait) { return wait.duration == duration || wait.wake.isSet(); });
    for (const auto &wait : waits) {
        if (wait.duration == duration && !wait.wake.isSet()) {
            wait.wake.set();
            ++fired;
        }
    }
    return fired;
}

int ManualSleeper::pending(std::chrono::milliseconds duration) const
{
    // A cancelled wait stays listed until the next fire(), so it has to be left out here.
    return int(std::count_if(m_waits.begin(), m_waits.end(),
                             [duration](const Wait &wait) { return wait.duration == duration && !wait.wake.isSet(); }));
}

MeetingCaptureHooks FakeMeetingCoordinator::hooks()
{
    MeetingCaptureHooks hooks;
    hooks.meetingIsActive = [this] { return active; };
    hooks.meetingIsPreparingModels = [this] { return preparingModels; };
    hooks.onDictationCaptureBegan = [this] {
        // Counted before the refusal, so a refused capture shows up in captureBegan too.
        ++captureBegan;
        if (refusal)
            throw MeetingCoordinatorError::unavailable(*refusal);
    };
    hooks.onDictationCaptureEnded = [this] { ++captureEnded; };
    return hooks;
}

void FakeOsmetNarration::start()
{
    // Thrown before the move, so a failed start leaves `reached` empty and isActive() false, and
    // reports no phase.
    if (startError)
        throw BridgeError(*startError);
    moveTo(OsmetNarrationState::Recording);
}

bool FakeOsmetNarration::isActive() const
{
    return reached == OsmetNarrationState::Recording || reached == OsmetNarrationState::Paused
        || reached == OsmetNarrationState::Finishing;
}

void FakeOsmetNarration::finish(const QString &reason)
{
    reasons.append(reason);
    // Finishing still counts as active; the test moves the session on from here with moveTo().
    moveTo(OsmetNarrationState::Finishing);
}

void FakeOsmetNarration::cancel(const QString &reason)
{
    if (!isActive())
        return;
    reasons.append(reason);
    moveTo(OsmetNarrationState::Cancelled);
}

void FakeOsmetNarration::moveTo(OsmetNarrationState next)
{
    // Set before the callback, so that a listener asking for state() or isActive() gets the new
    // phase.
    reached = next;
    setup.phaseChanged(next);
}

QCoro::Task<void> FakeQuorinSpeech::Client::request(QString name)
{
    m_owner.requests.append(name);
    if (m_owner.holdRequests) {
        // A copy, because release() puts a new event in m_gate while this request still waits on
        // the old one.
        const AsyncEvent gate = m_owner.m_gate;
        co_await gate.future();
    }
    // Runs after the hold, so access is judged as it stands on release; what the check throws
    // reaches whoever awaits the request.
    auto access = check();
    co_await access;
}

QCoro::Task<void> FakeQuorinSpeech::Client::checkAvailability(QString modelID)
{
    return request(QStringLiteral("check:") + modelID);
}

QCoro::Task<void> FakeQuorinSpeech::Client::setup(QString modelID)
{
    return request(QStringLiteral("setup:") + modelID);
}

QCoro::Task<void> FakeQuorinSpeech::Client::prepare(QString modelID)
{
    return request(QStringLiteral("prepare:") + modelID);
}

QCoro::Task<QString> FakeQuorinSpeech::Client::begin(QString, std::optional<QString>)
{
    throw QuorinSpeechError::unavailable();
    // Never reached, but it makes the function a coroutine, so the error comes from awaiting the
    // task and not from the call itself.
    co_return QString();
}

QCoro::Task<void> FakeQuorinSpeech::Client::append(std::vector<float>, QString, qint64, CancellationToken)
{
    throw QuorinSpeechError::unavailable();
    co_return;
}

QCoro::Task<Transcription> FakeQuorinSpeech::Client::finish(QString, CancellationToken)
{
    throw QuorinSpeechError::unavailable();
    co_return Transcription();
}

QCoro::Task<void> FakeQuorinSpeech::Client::cancel(QString)
{
    co_return;
}

QCoro::Task<void> FakeQuorinSpeech::Client::previews(QString, std::function<void(LiveTranscript)>, CancellationToken)
{
    co_return;
}

QString FakeQuorinSpeech::connectionIdentity(const QString &path)
{
    if (connectionError)
        throw *connectionError;
    return QStringLiteral("identity-of-") + path;
}

std::shared_ptr<QuorinSpeechClient> FakeQuorinSpeech::makeClient(const QString &, const QString &, const QString &epoch,
                                                                 AccessCheck check)
{
    auto client = std::make_shared<Client>(*this, epoch, std::move(check));
    clients.append(client);
    return client;
}

std::shared_ptr<Transcriber> FakeQuorinSpeech::makeTranscriber(std::shared_ptr<QuorinSpeechClient>, RecognitionMode,
                                                               std::optional<QString>)
{
    ++transcribersMade;
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->currentState = TranscriberState::loading();
    transcriber->downloaded = false;
    return transcriber;
}

void FakeQuorinSpeech::release()
{
    // The new gate is in place before the old one opens. holdRequests is left as it is, so while
    // it is set later requests wait for the next release().
    std::exchange(m_gate, AsyncEvent()).set();
}

} // namespace vrell::testing
