#include "CoordinatorMeetingPreferences.h"

#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Support/SettingsStore.h"

namespace vrell {

CoordinatorMeetingPreferences::CoordinatorMeetingPreferences(MeetingNotesCoordinator &coordinator,
                                                             SettingsStore &settings,
                                                             std::function<bool()> authorization, QObject *parent)
    : MeetingPreferencesCoordinating(parent)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_authorization(std::move(authorization))
{
    connect(&m_coordinator, &MeetingNotesCoordinator::changed, this, &MeetingPreferencesCoordinating::changed);
}

MeetingCoordinatorPhase CoordinatorMeetingPreferences::phase() const
{
    return m_coordinator.phase();
}

bool CoordinatorMeetingPreferences::modelReady() const
{
    return m_coordinator.modelReady();
}

std::optional<double> CoordinatorMeetingPreferences::modelProgress() const
{
    return m_coordinator.modelProgress();
}

std::optional<QString> CoordinatorMeetingPreferences::statusMessage() const
{
    return m_coordinator.statusMessage();
}

bool CoordinatorMeetingPreferences::preparingModels() const
{
    return m_coordinator.preparingModels();
}

LiveMeetingCoach *CoordinatorMeetingPreferences::coach() const
{
    return dynamic_cast<LiveMeetingCoach *>(m_coordinator.coach());
}

std::optional<QString> CoordinatorMeetingPreferences::summaryUnavailableMessage() const
{
    return m_coordinator.summaryAvailability().unavailableMessage;
}

void CoordinatorMeetingPreferences::setMeetingNotesEnabled(bool enabled)
{
    if (m_coordinator.isInvalidated() || !m_authorization || !m_authorization())
        return;
    m_settings.setMeetingNotesEnabled(enabled);
    m_coordinator.settingsChanged();
}

void CoordinatorMeetingPreferences::settingsChanged()
{
    m_coordinator.settingsChanged();
}

QCoro::Task<void> CoordinatorMeetingPreferences::prepareModels()
{
    return m_coordinator.prepareModels();
}

void CoordinatorMeetingPreferences::cancelPreparation()
{
    m_coordinator.cancelPreparation();
}

void CoordinatorMeetingPreferences::declineConsent()
{
    m_coordinator.declineConsent();
}

void CoordinatorMeetingPreferences::stop()
{
    m_coordinator.stop();
}

} // namespace vrell
