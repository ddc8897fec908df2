/*
 * Doubles for one account's dictation and meeting notes, and the factory through which the shell
 * receives them. The overrides mostly return a public field or append to a list, so a test drives
 * the shell by setting fields and then reads back what it was asked. Changing a field directly
 * emits nothing; setStage() and setPhase() change the value and emit the signal. The factory's
 * lists let a test reach the doubles after their ownership has passed on.
 */
#pragma once

#include "App/AccountDictation.h"
#include "App/AccountSetFactory.h"
#include "AsyncEvent.h"
#include "FakeSettingsDictation.h"
#include "MeetingNotes/MeetingNotesHub.h"
#include "Osmet/BridgeError.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

namespace vrell::testing {

// Test double of a dictation controller: records the shell's calls and
// reports what the test sets.
class FakeAccountDictation final : public AccountDictation {
public:
    // Keeps references to both stores, so they must outlive this object.
    FakeAccountDictation(SettingsStore &settings, HistoryStore &history, AccountAuthorization authorization);

    DictationStage activity() const override { return stage; }
    TranscriberState transcriberState() const override { return state; }
    bool isPreparingModel() const override { return preparing; }
    QString lastTranscription() const override { return lastText; }
    SettingsStore &settings() const override { return m_settings; }
    HistoryStore &history() const override { return m_history; }
    // Shares its flag with startListening() and suspendForUpdatePrompt(), so the tap reads as off
    // while an update prompt is up and on again once listening resumes.
    bool hotkeyTapEnabled() const override { return listening; }
    QString hotkeyDisplayName() const override { return QStringLiteral("⌥Space"); }
    NarrationActivity narration() const override { return narrationActivity; }
    bool usesSpeechHost() const override { return speechHost; }
    bool modelIsDownloaded() const override { return modelOnDisk; }
    SettingsDictation &settingsDictation() override { return settingsView; }

    bool startListening() override;
    void endAuthenticatedSession() override;
    void stopSessionForSettings() override { ++settingsStops; }
    QCoro::Task<void> prepareModel() override;
    bool suspendForUpdatePrompt() override;
    void endUpdatePrompt() override;
    void copyLastDictation() override { copied.append(lastText); }
    // Only noted: `narrationActivity` keeps its value, so a test that wants the narration over
    // sets it to none itself. Finishing with reason "x" leaves "finish:x", cancelling leaves
    // "cancel:x", both in one list so their order can be checked.
    void finishNarration(const QString &reason) override { narrationEnds.append(QStringLiteral("finish:") + reason); }
    void cancelNarration(const QString &reason) override { narrationEnds.append(QStringLiteral("cancel:") + reason); }
    OsmetNarrationSession *osmetNarration() const override { return nullptr; }
    void startOsmetNarration(const QUuid &, std::function<void(const QVariantMap &)>) override
    {
        // Thrown straight from the call, before any use of the callback, so no narration begins
        // here and osmetNarration() can stay null.
        throw BridgeError(QStringLiteral("vrell_busy"));
    }
    void setOnMeetingShortcut(std::function<void()> action) override { onMeetingShortcut = std::move(action); }

    // Sets the stage and tells the shell.
    void setStage(DictationStage value);

    // Asked afresh at each startListening() that no prompt blocks, so a test can withdraw the
    // permission between two starts.
    AccountAuthorization authorization;
    DictationStage stage = DictationStage::idle;
    TranscriberState state = TranscriberState::modelMissing();
    bool preparing = false;
    QString lastText;
    bool listening = false;
    NarrationActivity narrationActivity = NarrationActivity::none;
    bool speechHost = false;
    bool modelOnDisk = false;
    // Makes suspendForUpdatePrompt() refuse even when the stage is idle and nothing is being
    // narrated; a refusal changes no state.
    bool refusesUpdatePrompt = false;
    // True between an accepted suspendForUpdatePrompt() and endUpdatePrompt(); startListening()
    // fails meanwhile.
    bool promptHoldsHotkey = false;

    // Attempts, not successes: one refused start followed by one accepted start gives 2. The
    // restart made by endUpdatePrompt() counts as well.
    int listenStarts = 0;
    int sessionEnds = 0;
    int settingsStops = 0;
    int modelPreparations = 0;
    QStringList narrationEnds;
    // The texts "Copy Last Dictation" asked for, in order.
    QStringList copied;
    std::function<void()> onMeetingShortcut;
    // What the settings window shows of this controller.
    FakeSettingsDictation settingsView;

private:
    SettingsStore &m_settings;
    HistoryStore &m_history;
    // Whether listening was on when the prompt took the hotkey. Off before the prompt means off
    // after it.
    bool m_resumeAfterPrompt = false;
};

// Test double of a meeting notes coordinator whose shut-down finishes only
// when the test says so (or at once when `shutsDownAtOnce`).
class FakeMeetingNotes final : public MeetingNotesHub {
public:
    explicit FakeMeetingNotes(QString userID);

    MeetingCoordinatorPhase phase() const override { return currentPhase; }
    bool preparingModels() const override { return preparing; }
    // Leaves `preparing` as it is; the test clears that flag when preparation should appear to
    // have ended.
    void cancelPreparation() override { calls.append(QStringLiteral("cancelPreparation")); }
    void invalidate() override;
    QCoro::Task<void> shutdown() override;
    void didWake() override { calls.append(QStringLiteral("didWake")); }
    void handleShortcut() override { calls.append(QStringLiteral("handleShortcut")); }
    void requestManualStart(bool microphoneOnly) override;
    void showConsent(bool focus) override
    {
        calls.append(focus ? QStringLiteral("showConsent:focus") : QStringLiteral("showConsent"));
    }
    void declineConsent() override { calls.append(QStringLiteral("declineConsent")); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void setOnOpenMeetingNotes(std::function<void()> action) override { onOpenMeetingNotes = std::move(action); }

    void setPhase(MeetingCoordinatorPhase phase);
    // Lets a waiting shutdown() return.
    void finishShutdown() { m_finished.set(); }

    QString userID;
    MeetingCoordinatorPhase currentPhase = MeetingCoordinatorPhase::idle;
    bool preparing = false;
    // Read when shutdown() runs. If false then, the returned task stays unfinished until
    // finishShutdown() is called.
    bool shutsDownAtOnce = true;
    bool invalidated = false;
    int shutdowns = 0;
    // Calls in order of arrival. A shutdown appears only through the "invalidate" it causes:
    // stop() and then shutdown() leave "stop", "invalidate" here and 1 in `shutdowns`.
    QStringList calls;
    std::function<void()> onOpenMeetingNotes;

private:
    AsyncEvent m_finished;
};

// Builds the doubles above and keeps track of what it built.
class FakeAccountSetFactory final : public AccountSetFactory {
public:
    std::unique_ptr<AccountDictation> makeDictation(SettingsStore &settings, HistoryStore &history,
                                                    DiagnosticsRecorder &diagnostics,
                                                    AccountAuthorization authorization) override;
    std::unique_ptr<MeetingNotesHub> makeMeetings(const QString &userID, SettingsStore &settings,
                                                  AccountDictation &dictation,
                                                  AccountAuthorization authorization) override;

    // Coordinators made from now on wait for finishShutdown().
    bool holdShutdowns = false;
    // Builds the account's coordinators instead of the doubles, when set.
    std::function<std::unique_ptr<MeetingNotesHub>(const QString &userID, SettingsStore &settings,
                                                   AccountAuthorization authorization)>
        coordinators;
    // Guarded pointers turn null when the shell destroys a double, but the entry stays, so an
    // index keeps meaning the order of creation. Check for null before using one.
    QList<QPointer<FakeAccountDictation>> dictations;
    QList<QPointer<FakeMeetingNotes>> meetings;
    // One entry for each makeMeetings() call, so a user installed twice appears twice.
    QStringList installedUsers;
};

} // namespace vrell::testing
