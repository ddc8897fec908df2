#pragma once

#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "UI/Settings/MeetingPreferencesCoordinating.h"

#include <QPointer>
#include <functional>

namespace vrell {

class SettingsStore;

// The meeting preferences' view of an account's meeting notes coordinator.
class CoordinatorMeetingPreferences final : public MeetingPreferencesCoordinating {
    Q_OBJECT

public:
    // `settings` outlives this; `authorization` is the coordinator's own check.
    CoordinatorMeetingPreferences(MeetingNotesCoordinator &coordinator, SettingsStore &settings,
                                  std::function<bool()> authorization, QObject *parent = nullptr);

    MeetingCoordinatorPhase phase() const override;
    bool modelReady() const override;
    std::optional<double> modelProgress() const override;
    std::optional<double> languageModelProgress() const override;
    std::optional<QString> statusMessage() const override;
    bool preparingModels() const override;
    LiveMeetingCoach *coach() const override;
    std::optional<QString> summaryUnavailableMessage() const override;
    void setMeetingNotesEnabled(bool enabled) override;
    void settingsChanged() override;
    QCoro::Task<void> prepareModels() override;
    void cancelPreparation() override;
    void cancelLanguageModelDownload() override;
    void declineConsent() override;
    void stop() override;

private:
    // Gone with the coordinator: the pane may still be torn down after it.
    QPointer<MeetingNotesCoordinator> m_coordinator;
    SettingsStore &m_settings;
    std::function<bool()> m_authorization;
};

} // namespace vrell
