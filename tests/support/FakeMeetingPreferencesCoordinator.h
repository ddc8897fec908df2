/*
 * Stands in for the meeting coordinator in tests of the settings that drive it. The getters return
 * public fields, and a changed field is announced only when publish() emits changed(). The
 * overridden operations append their names to one shared list, so a test can check their order
 * across methods. Two do more: setMeetingNotesEnabled() may write to the store, and
 * prepareModels() suspends on an event kept for the test.
 */
#pragma once

#include "AsyncEvent.h"
#include "Support/SettingsStore.h"
#include "UI/Settings/MeetingPreferencesCoordinating.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace vrell {

// A coordinator whose published state the test sets (then calls publish())
// and whose operations are recorded; settingsChanged() records what the
// store held when it was called. Its preparation runs until the test ends it.
class FakeMeetingPreferencesCoordinator final : public MeetingPreferencesCoordinating {
public:
    explicit FakeMeetingPreferencesCoordinator(SettingsStore &settings)
        : m_settings(settings)
    {
    }

    MeetingCoordinatorPhase phase() const override { return currentPhase; }
    bool modelReady() const override { return ready; }
    std::optional<double> modelProgress() const override { return progress; }
    std::optional<double> languageModelProgress() const override { return languageModel; }
    std::optional<QString> statusMessage() const override { return status; }
    bool preparingModels() const override { return preparing; }
    LiveMeetingCoach *coach() const override { return nullptr; }
    std::optional<QString> summaryUnavailableMessage() const override { return summariesUnavailable; }

    void setMeetingNotesEnabled(bool enabled) override
    {
        // The flag is formatted as a number, so the entries read setMeetingNotesEnabled:1 and
        // setMeetingNotesEnabled:0.
        calls << QStringLiteral("setMeetingNotesEnabled:%1").arg(enabled);
        // Without authorization the request is still recorded but the store keeps its old value.
        if (authorized)
            m_settings.setMeetingNotesEnabled(enabled);
    }
    void settingsChanged() override
    {
        calls << QStringLiteral("settingsChanged");
        if (onSettingsChanged)
            onSettingsChanged();
    }
    QCoro::Task<void> prepareModels() override
    {
        calls << QStringLiteral("prepareModels");
        // QCoro tasks start eagerly, so the call is recorded and its event is in the list before
        // the caller gets the task back. Each call has its own event, so overlapping preparations
        // end separately, by their index in call order.
        const AsyncEvent ended;
        preparationEnds.append(ended);
        co_await ended.future();
    }
    void cancelPreparation() override { calls << QStringLiteral("cancelPreparation"); }
    void cancelLanguageModelDownload() override { calls << QStringLiteral("cancelLanguageModelDownload"); }
    void declineConsent() override { calls << QStringLiteral("declineConsent"); }
    void stop() override { calls << QStringLiteral("stop"); }

    void publish() { emit changed(); }

    MeetingCoordinatorPhase currentPhase = MeetingCoordinatorPhase::idle;
    bool ready = false;
    std::optional<double> progress;
    std::optional<double> languageModel;
    std::optional<QString> status;
    bool preparing = false;
    bool authorized = true;
    std::optional<QString> summariesUnavailable;
    QStringList calls;
    // Reads the store when the coordinator is told.
    std::function<void()> onSettingsChanged;
    QList<AsyncEvent> preparationEnds;

private:
    // Held by reference, so the store must outlive this fake.
    SettingsStore &m_settings;
};

} // namespace vrell
