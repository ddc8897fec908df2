#include "MeetingNotesPage.h"

#include "App/AccountMeetingLibrary.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"

#include <QVBoxLayout>

namespace vrell {

QWidget *MeetingNotesPage::make(const Account &account, std::function<void()> openSetup)
{
    auto *coordinator = dynamic_cast<MeetingNotesCoordinator *>(account.meetings);
    if (!coordinator || !account.settings)
        return new QWidget;
    // The settings window keeps the page it was given: the section sits in
    // a holder, so that it can go at once with a coordinator retired while
    // the window still shows it.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    AccountMeetingLibrary *library = AccountMeetingLibrary::of(*coordinator);
    auto *adapter = new MeetingNotesCoordinatorAdapter(*coordinator, *account.settings, account.authorization,
                                                       library ? library->operations() : MeetingLibraryOperations{});
    MeetingNotesSectionServices services;
    services.detailViews.summary = &MeetingSummaryTab::make;
    auto *section = new MeetingNotesSection(*adapter, *account.settings, services, holder);
    section->setObjectName(QStringLiteral("meetingNotesSection"));
    adapter->setParent(section);
    layout->addWidget(section);
    QObject::connect(coordinator, &QObject::destroyed, section, [section] { delete section; });
    QObject::connect(section, &MeetingNotesSection::openMeetingSetupRequested, section,
                     [openSetup = std::move(openSetup)] {
                         if (openSetup)
                             openSetup();
                     });
    return holder;
}

} // namespace vrell
