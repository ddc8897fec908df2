/*
 * Builds the meeting notes page of an account. make() finds the coordinator and the display
 * options, buildSection() wires coordinator, settings and authorization into a section, and the
 * finished page is wrapped so that it goes away with the coordinator. The coach, summary,
 * transcript and settings views are handed to the section as factories, not built here.
 */
#include "MeetingNotesPage.h"

#include "App/AccountMeetingLibrary.h"
#include "CoordinatorMeetingPreferences.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Platform/DisplayAccessibility.h"
#include "UI/MeetingNotes/MeetingCoachView.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"
#include "UI/Settings/MeetingSettingsView.h"

#include <QVBoxLayout>

namespace vrell {

namespace {

// The live coach's panel of a meeting, over the coordinator's coach.
QWidget *coachPanel(MeetingNotesCoordinating &coordinator, const QUuid &meetingID)
{
    // The cast gives null both for no coach and for another kind of coach, and an empty widget
    // then fills the place. Starting goes through the coordinator because it needs the meeting's
    // ID, while stopping acts on the coach directly.
    auto *coach = dynamic_cast<LiveMeetingCoach *>(coordinator.coach());
    if (!coach)
        return new QWidget;
    return new MeetingCoachView(
        *coach, [&coordinator, meetingID] { coordinator.startCoach(meetingID); }, [coach] { coach->stop(); });
}

// The section over the account's coordinator, drawn for `accessibility`.
MeetingNotesSection *buildSection(MeetingNotesCoordinator &coordinator, const MeetingNotesAccount &account,
                                  const std::function<void()> &openSetup,
                                  const MeetingNotesPage::HotkeyName &hotkeyName,
                                  const DisplayAccessibilityOptions &accessibility)
{
    // Null when the coordinator has no such library; the adapter then gets an empty set of
    // operations.
    AccountMeetingLibrary *library = AccountMeetingLibrary::of(coordinator);
    auto *adapter = new MeetingNotesCoordinatorAdapter(coordinator, *account.settings, account.authorization,
                                                       library ? library->operations() : MeetingLibraryOperations{});
    auto *preferences = new CoordinatorMeetingPreferences(coordinator, *account.settings, account.authorization);
    MeetingNotesSectionServices services;
    services.accessibility = accessibility;
    // Captures pointers and copies, not the account itself, which is only borrowed for this call.
    // Each call makes a new view over the same preferences object.
    services.preferences = [preferences, settings = account.settings, hotkeyName] {
        return new MeetingSettingsView(*preferences, *settings, {.hotkeyName = hotkeyName, .chooseReferences = {}});
    };
    services.detailViews.coach = &coachPanel;
    services.detailViews.summary = &MeetingSummaryTab::make;
    services.detailViews.transcript =
        [accessibility](const MeetingRecord &record, const QSet<QUuid> &highlighted,
                        std::function<void(const QString &)> rename) -> MeetingRecordView * {
        return new MeetingTranscriptView(record, highlighted, std::move(rename), accessibility);
    };
    auto *section = new MeetingNotesSection(*adapter, *account.settings, std::move(services));
    section->setObjectName(QStringLiteral("meetingNotesSection"));
    // The adapter and the preferences had to exist before the section, so they are made without a
    // parent and handed over here. As its children they are deleted with the section, after its
    // own destructor body has run; until this point nothing owns them.
    adapter->setParent(section);
    preferences->setParent(section);
    // The callback may be empty, and calling an empty std::function throws, hence the test.
    QObject::connect(section, &MeetingNotesSection::openMeetingSetupRequested, section, [openSetup] {
        if (openSetup)
            openSetup();
    });
    return section;
}

} // namespace

QWidget *MeetingNotesPage::make(const Account &account, std::function<void()> openSetup, HotkeyName hotkeyName,
                                DisplayAccessibility *display)
{
    // A coordinator is found only when the account also has settings, so buildSection() may
    // dereference the settings without checking them again.
    MeetingNotesCoordinator *coordinator = account.coordinator();
    if (!coordinator)
        return new QWidget;
    // Reads the options afresh at each call, once for building and again after each change.
    // Without a display the defaults apply.
    const auto options = [display] { return display ? display->options() : DisplayAccessibilityOptions{}; };
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    MeetingNotesSection *section = buildSection(*coordinator, account, openSetup, hotkeyName, options());
    layout->addWidget(section);
    // With the section as context, the connection ends when the section is destroyed, so a later
    // change cannot reach a deleted page.
    if (display) {
        // A change restyles the parts in place, so that work they run (a
        // summary being written) and what the page shows stay.
        QObject::connect(display, &DisplayAccessibility::changed, section,
                         [section, options] { section->setAccessibility(options()); });
    }
    // The caller gets the holder rather than the page. The section refers to the coordinator, so
    // the page must not outlast it, while the holder may stay in the window, empty.
    return MeetingNotesAccount::holdWhileAlive(*coordinator, page);
}

} // namespace vrell
