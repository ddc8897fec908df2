#include "MeetingNotesPage.h"

#include "App/AccountMeetingLibrary.h"
#include "CoordinatorMeetingPreferences.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "UI/MeetingNotes/MeetingCoachView.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"
#include "UI/Settings/MeetingSettingsView.h"

namespace vrell {

namespace {

// The live coach's panel of a meeting, over the coordinator's coach.
QWidget *coachPanel(MeetingNotesCoordinating &coordinator, const QUuid &meetingID)
{
    auto *coach = dynamic_cast<LiveMeetingCoach *>(coordinator.coach());
    if (!coach)
        return new QWidget;
    return new MeetingCoachView(
        *coach, [&coordinator, meetingID] { coordinator.startCoach(meetingID); }, [coach] { coach->stop(); });
}

} // namespace

QWidget *MeetingNotesPage::make(const Account &account, std::function<void()> openSetup, HotkeyName hotkeyName)
{
    MeetingNotesCoordinator *coordinator = account.coordinator();
    if (!coordinator)
        return new QWidget;
    AccountMeetingLibrary *library = AccountMeetingLibrary::of(*coordinator);
    auto *adapter = new MeetingNotesCoordinatorAdapter(*coordinator, *account.settings, account.authorization,
                                                       library ? library->operations() : MeetingLibraryOperations{});
    auto *preferences = new CoordinatorMeetingPreferences(*coordinator, *account.settings, account.authorization);
    MeetingNotesSectionServices services;
    services.preferences = [preferences, settings = account.settings, hotkeyName = std::move(hotkeyName)] {
        return new MeetingSettingsView(*preferences, *settings, {.hotkeyName = hotkeyName, .chooseReferences = {}});
    };
    services.detailViews.coach = &coachPanel;
    services.detailViews.summary = &MeetingSummaryTab::make;
    services.detailViews.transcript = [](const MeetingRecord &record, const QSet<QUuid> &highlighted,
                                         std::function<void(const QString &)> rename) -> MeetingRecordView * {
        return new MeetingTranscriptView(record, highlighted, std::move(rename));
    };
    auto *section = new MeetingNotesSection(*adapter, *account.settings, std::move(services));
    section->setObjectName(QStringLiteral("meetingNotesSection"));
    adapter->setParent(section);
    preferences->setParent(section);
    QObject::connect(section, &MeetingNotesSection::openMeetingSetupRequested, section,
                     [openSetup = std::move(openSetup)] {
                         if (openSetup)
                             openSetup();
                     });
    return MeetingNotesAccount::holdWhileAlive(*coordinator, section);
}

} // namespace vrell
