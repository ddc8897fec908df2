/*
 * Lets the settings pane read and steer a meeting notes coordinator that may be destroyed before
 * the pane is. Each method tests the guarded pointer first: without a coordinator the queries give
 * idle, false or empty values and the actions do nothing. The coordinator's changed signal is
 * passed on as this object's own, so the pane listens here and then asks again.
 */
#include "CoordinatorMeetingPreferences.h"

#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Support/SettingsStore.h"

namespace vrell {

CoordinatorMeetingPreferences::CoordinatorMeetingPreferences(MeetingNotesCoordinator &coordinator,
                                                             SettingsStore &settings,
                                                             std::function<bool()> authorization, QObject *parent)
    : MeetingPreferencesCoordinating(parent)
    , m_coordinator(&coordinator)
    , m_settings(settings)
    , m_authorization(std::move(authorization))
{
    connect(&coordinator, &MeetingNotesCoordinator::changed, this, &MeetingPreferencesCoordinating::changed);
}

MeetingCoordinatorPhase CoordinatorMeetingPreferences::phase() const
{
    return m_coordinator ? m_coordinator->phase() : MeetingCoordinatorPhase::idle;
}

bool CoordinatorMeetingPreferences::modelReady() const
{
    return m_coordinator ? m_coordinator->modelReady() : false;
}

std::optional<double> CoordinatorMeetingPreferences::modelProgress() const
{
    return m_coordinator ? m_coordinator->modelProgress() : std::nullopt;
}

std::optional<QString> CoordinatorMeetingPreferences::statusMessage() const
{
    return m_coordinator ? m_coordinator->statusMessage() : std::nullopt;
}

bool CoordinatorMeetingPreferences::preparingModels() const
{
    return m_coordinator ? m_coordinator->preparingModels() : false;
}

LiveMeetingCoach *CoordinatorMeetingPreferences::coach() const
{
    // Null in three cases: the coordinator is gone, it has no coach, or its coach is of another
    // type than LiveMeetingCoach. Callers must test the result.
    return m_coordinator ? dynamic_cast<LiveMeetingCoach *>(m_coordinator->coach()) : nullptr;
}

std::optional<QString> CoordinatorMeetingPreferences::summaryUnavailableMessage() const
{
    return m_coordinator ? m_coordinator->summaryAvailability().unavailableMessage : std::nullopt;
}

void CoordinatorMeetingPreferences::setMeetingNotesEnabled(bool enabled)
{
    // The setting is written only for a live, valid and authorized coordinator. An empty
    // authorization function refuses, as does one that answers false, and the stored value then
    // stays as it was.
    if (!m_coordinator || m_coordinator->isInvalidated() || !m_authorization || !m_authorization())
        return;
    m_settings.setMeetingNotesEnabled(enabled);
    // Called after the store is written, so that the coordinator finds the new value when it
    // looks.
    m_coordinator->settingsChanged();
}

void CoordinatorMeetingPreferences::settingsChanged()
{
    if (m_coordinator)
        m_coordinator->settingsChanged();
}

QCoro::Task<void> CoordinatorMeetingPreferences::prepareModels()
{
    // The caller still gets a task it can await, one that finishes at once. The lambda captures
    // nothing, so its coroutine does not depend on the temporary lambda object.
    if (!m_coordinator)
        return []() -> QCoro::Task<void> { co_return; }();
    return m_coordinator->prepareModels();
}

std::optional<double> CoordinatorMeetingPreferences::languageModelProgress() const
{
    return m_coordinator ? m_coordinator->languageModelProgress() : std::nullopt;
}

void CoordinatorMeetingPreferences::cancelLanguageModelDownload()
{
    if (m_coordinator)
        m_coordinator->cancelLanguageModelDownload();
}

void CoordinatorMeetingPreferences::cancelPreparation()
{
    if (m_coordinator)
        m_coordinator->cancelPreparation();
}

void CoordinatorMeetingPreferences::declineConsent()
{
    if (m_coordinator)
        m_coordinator->declineConsent();
}

void CoordinatorMeetingPreferences::stop()
{
    if (m_coordinator)
        m_coordinator->stop();
}

} // namespace vrell
