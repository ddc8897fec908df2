/*
 * Scripted behaviour for the account doubles: public fields set by a test decide what a call
 * answers, and counters and lists note what was asked. Listening, the update prompt and the
 * session's end share a few flags, so suspendForUpdatePrompt() must come before the
 * endUpdatePrompt() that undoes it. The factory gives ownership to its caller and keeps only
 * guarded pointers for the test.
 */
#include "FakeAccountSet.h"

#include <qcoro/qcorofuture.h>

namespace vrell::testing {

FakeAccountDictation::FakeAccountDictation(SettingsStore &settings, HistoryStore &history,
                                           AccountAuthorization authorization)
    : authorization(std::move(authorization))
    , settingsView(settings, history)
    , m_settings(settings)
    , m_history(history)
{
}

bool FakeAccountDictation::startListening()
{
    ++listenStarts;
    // The count above includes refused attempts. An empty authorization refuses as one answering
    // false does, and the callback is not asked while the prompt holds the hotkey.
    if (promptHoldsHotkey || !authorization || !authorization())
        return false;
    listening = true;
    emit stateChanged();
    return true;
}

void FakeAccountDictation::endAuthenticatedSession()
{
    ++sessionEnds;
    listening = false;
    stage = DictationStage::idle;
    // Without this, an endUpdatePrompt() after the session ended would start listening again.
    m_resumeAfterPrompt = false;
    emit stateChanged();
}

QCoro::Task<void> FakeAccountDictation::prepareModel()
{
    ++modelPreparations;
    co_return;
}

bool FakeAccountDictation::suspendForUpdatePrompt()
{
    if (refusesUpdatePrompt || stage != DictationStage::idle || narrationActivity != NarrationActivity::none)
        return false;
    // Read before `listening` is cleared below, or the earlier state would be lost.
    m_resumeAfterPrompt = listening;
    promptHoldsHotkey = true;
    listening = false;
    return true;
}

void FakeAccountDictation::endUpdatePrompt()
{
    // Released first because startListening() refuses while this flag is set.
    promptHoldsHotkey = false;
    if (m_resumeAfterPrompt)
        startListening();
    m_resumeAfterPrompt = false;
}

void FakeAccountDictation::setStage(DictationStage value)
{
    stage = value;
    emit stateChanged();
}

FakeMeetingNotes::FakeMeetingNotes(QString userID)
    : userID(std::move(userID))
{
}

void FakeMeetingNotes::invalidate()
{
    invalidated = true;
    calls.append(QStringLiteral("invalidate"));
}

QCoro::Task<void> FakeMeetingNotes::shutdown()
{
    ++shutdowns;
    // Invalidation comes before any wait, so a held shutdown already shows as invalidated.
    invalidate();
    if (!shutsDownAtOnce) {
        QFuture<void> finished = m_finished.future();
        co_await finished;
    }
}

void FakeMeetingNotes::requestManualStart(bool microphoneOnly)
{
    calls.append(microphoneOnly ? QStringLiteral("requestManualStart:microphone")
                                : QStringLiteral("requestManualStart"));
}

void FakeMeetingNotes::setPhase(MeetingCoordinatorPhase phase)
{
    currentPhase = phase;
    emit phaseChanged();
}

std::unique_ptr<AccountDictation> FakeAccountSetFactory::makeDictation(SettingsStore &settings, HistoryStore &history,
                                                                       DiagnosticsRecorder &,
                                                                       AccountAuthorization authorization)
{
    auto dictation = std::make_unique<FakeAccountDictation>(settings, history, std::move(authorization));
    dictations.append(dictation.get());
    return dictation;
}

std::unique_ptr<MeetingNotesHub> FakeAccountSetFactory::makeMeetings(const QString &userID, SettingsStore &settings,
                                                                     AccountDictation &,
                                                                     AccountAuthorization authorization)
{
    if (coordinators) {
        // Noted on this path too, though `meetings` gets no entry and `holdShutdowns` plays no
        // part.
        installedUsers.append(userID);
        return coordinators(userID, settings, std::move(authorization));
    }
    auto coordinator = std::make_unique<FakeMeetingNotes>(userID);
    // Copied once here; changing `holdShutdowns` later leaves existing coordinators as they were.
    coordinator->shutsDownAtOnce = !holdShutdowns;
    meetings.append(coordinator.get());
    installedUsers.append(userID);
    return coordinator;
}

} // namespace vrell::testing
