/*
 * Works the meeting notes page, its preferences form and the meeting setup sheet through their own
 * controls, then looks at the settings, the stored meetings and the widgets for the effect. The
 * page tests put a widget directly over a coordinator from makeCoordinator(), while the workspace
 * tests launch the shell with a factory that calls the same helper for the signed-in account.
 * Authorization is passed as a function, so a page test can withdraw it midway by changing one
 * flag. Page tests that make a coordinator run its shutdown to the end before it is destroyed.
 */
#include "App/MeetingNotesPage.h"
#include "App/AccountMeetingLibrary.h"
#include "App/MeetingSetupSheet.h"
#include "FakeAudioProcessList.h"
#include "FakeCalendarStore.h"
#include "FakeIndicatorPlatform.h"
#include "FakePrivacyProbe.h"
#include "MeetingLibrary/CalendarStoreQueue.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "MeetingTranscription/LocalMeetingEngine.h"
#include "Meetings/MeetingApp.h"
#include "Permissions/Permissions.h"
#include "Platform/MemoryPasteboard.h"
#include "RunBlocking.h"
#include "ScopedEnvironment.h"
#include "ShellFixture.h"
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "UI/MeetingNotes/MeetingLibraryColumn.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingRenameSheet.h"
#include "UI/MeetingNotes/MeetingSetupView.h"
#include "UI/MeetingNotes/MeetingTranscriptDelegate.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"
#include "UI/Settings/MeetingSettingsView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/OnboardingView.h"
#include "UI/Windows/WorkspaceWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace std::chrono_literals;

// Answers the coordinator's microphone request with true as soon as the task runs, so no test
// waits on a permission prompt.
QCoro::Task<bool> microphoneGranted()
{
    co_return true;
}

// An account's real coordinator over a store in `stateDirectory`, with a
// double only for the desktop's list of recording processes.
std::unique_ptr<MeetingNotesCoordinator> makeCoordinator(const QString &userID, SettingsStore &settings,
                                                         std::function<bool()> authorization,
                                                         const QString &stateDirectory, const Clock &clock)
{
    // The collaborators are given by position, so this list has to follow the member order of the
    // struct; an entry added or moved there must be added or moved here. The same user ID goes to
    // the coordinator and to its store. The process list starts from a fresh state that no test
    // touches, so no call is ever detected through it.
    return std::make_unique<MeetingNotesCoordinator>(MeetingNotesCoordinator::Collaborators{
        userID,
        settings,
        nullptr,
        std::make_unique<MeetingStore>(userID, stateDirectory),
        std::make_shared<LocalMeetingEngine>(),
        nullptr,
        {},
        nullptr,
        std::make_unique<AudioProcessWatcher>(
            std::make_unique<testing::FakeAudioProcessList>(std::make_shared<testing::FakeAudioProcessList::State>()),
            0ms),
        MeetingDetectionCore(MeetingApp::catalog(), QUuid::createUuid(), 3.0, 20.0),
        [] { return microphoneGranted(); },
        std::move(authorization),
        std::nullopt,
        clock,
        [](const QString &) { return true; },
    });
}

// A finished meeting with one line by "Speaker 1".
MeetingRecord completedMeeting()
{
    // The times are plain numbers: the meeting lasts from 1000 to 1060, and its line runs from 1
    // to 3, counted from the meeting's own start.
    MeetingRecord record;
    record.id = QUuid::createUuid();
    record.startedAt = 1000;
    record.endedAt = 1060;
    record.status = MeetingStatus::completed;
    MeetingSegment line;
    line.id = QUuid::createUuid();
    line.speakerID = QStringLiteral("speaker-1");
    line.start = 1;
    line.end = 3;
    line.text = QStringLiteral("I will send the deck.");
    record.segments = {line};
    // The line refers to its speaker by the key speaker-1, and the name belonging to that key
    // stands here. Renaming a speaker therefore changes one roster value and leaves the segments
    // as they are.
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")},
                     {QStringLiteral("speaker-1"), QStringLiteral("Speaker 1")}};
    return record;
}

// Finds the section by type and object name. The result is null both for a missing page and for a
// page that has no section, which is how the tests see that the section is gone.
MeetingNotesSection *sectionOf(QWidget *page)
{
    return page ? page->findChild<MeetingNotesSection *>(QStringLiteral("meetingNotesSection")) : nullptr;
}

// Holds what has to outlive the coordinators and pages that the tests create as locals: the
// settings, the clock and the authorization flag.
class MeetingNotesPageTest : public testing::StateDirectoryTest {
protected:
    QSettings defaults{temporaryPath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // Members are initialized in the order they are declared, so defaults has to stay above the
    // store that is built on it.
    SettingsStore settings{defaults, {}};
    testing::ManualClock clock;
    // The tests' authorization functions capture the fixture and read this flag on each call, so a
    // change takes effect for widgets that already exist.
    bool authorized = true;
};

// The page shows the coordinator's state through the adapter, passes
// "Setup…" on, and drops its section at once when the coordinator goes.
TEST_F(MeetingNotesPageTest, ShowsTheCoordinatorAndGoesWithIt)
{
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    int setupRequests = 0;
    std::unique_ptr<QWidget> page(MeetingNotesPage::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }},
        [&setupRequests] { ++setupRequests; }));
    page->resize(1000, 700);
    page->show();
    MeetingNotesSection *section = sectionOf(page.get());
    ASSERT_NE(section, nullptr);
    // Nothing has been saved to this store, so after a refresh there is no meeting to select.
    section->refresh();
    EXPECT_TRUE(section->selectedRecord() == std::nullopt);

    section->setupButton()->click();
    EXPECT_EQ(setupRequests, 1);

    // Turning notes on from the page reaches the account's settings only
    // while the account is authorized.
    settings.setMeetingNotesEnabled(false);
    authorized = false;
    // setUpButton() turns the notes on, whereas setupButton() above, which differs in one capital
    // letter, asks for the setup sheet. With the flag false, the click has to leave the setting
    // off.
    section->setUpButton()->click();
    EXPECT_FALSE(settings.meetingNotesEnabled());

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
    // The page outlives the coordinator here. No events are processed between the reset and the
    // check, so a section merely scheduled for later deletion would still be found and fail the
    // test.
    coordinator.reset();
    EXPECT_EQ(sectionOf(page.get()), nullptr);
}

// The preferences form is the meeting preferences pane over the same
// coordinator: it stores settings, names the shortcut and is refused a
// change of meeting notes once the account may no longer act.
TEST_F(MeetingNotesPageTest, OpensTheMeetingPreferencesOverTheCoordinator)
{
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    settings.setMeetingNotesEnabled(true);
    settings.setMeetingShortcutEnabled(true);
    // The third argument turns a hotkey into its label. It gives a fixed text whatever hotkey it
    // receives, so the check on the shortcut value shows that the form uses this function and no
    // wording of its own.
    std::unique_ptr<QWidget> page(MeetingNotesPage::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }}, {},
        [](const Hotkey &) { return QStringLiteral("Ctrl+Super+M"); }));
    page->resize(1000, 900);
    page->show();
    MeetingNotesSection *section = sectionOf(page.get());
    ASSERT_NE(section, nullptr);
    section->preferencesButton()->click();
    auto *preferences = qobject_cast<MeetingSettingsView *>(section->preferencesForm());
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->shortcutValue()->text(), QStringLiteral("Ctrl+Super+M"));

    // The value is read first and its opposite expected, so the check holds whichever way the
    // setting starts out.
    const bool diarization = settings.meetingDiarization();
    preferences->diarizationSwitch()->click();
    EXPECT_EQ(settings.meetingDiarization(), !diarization);

    authorized = false;
    // The click would turn the switch off, so a refusal has to do two things: keep the setting on
    // and put the switch back to checked. The next click, made with authorization restored, then
    // starts from a checked switch and turns the notes off.
    preferences->meetingNotesSwitch()->click();
    EXPECT_TRUE(settings.meetingNotesEnabled());
    EXPECT_TRUE(preferences->meetingNotesSwitch()->isChecked());
    authorized = true;
    preferences->meetingNotesSwitch()->click();
    EXPECT_FALSE(settings.meetingNotesEnabled());

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
}

// The section needs a MeetingNotesCoordinator behind the hub interface. A double of the interface
// and no hub at all both have to end without a section.
TEST_F(MeetingNotesPageTest, IsEmptyWithoutARealCoordinator)
{
    testing::FakeMeetingNotes fake(QStringLiteral("user-1"));
    const std::unique_ptr<QWidget> withDouble(
        MeetingNotesPage::make({.meetings = &fake, .settings = &settings, .authorization = {}}, {}));
    const std::unique_ptr<QWidget> withNone(MeetingNotesPage::make({}, {}));
    EXPECT_EQ(sectionOf(withDouble.get()), nullptr);
    EXPECT_EQ(sectionOf(withNone.get()), nullptr);
}

// The setup sheet acts on the account's real coordinator and settings, and
// goes with the coordinator; a double gives no sheet.
TEST_F(MeetingNotesPageTest, MeetingSetupSheetGoesWithItsCoordinator)
{
    testing::FakePrivacyProbe probe;
    Permissions permissions(probe);
    const MeetingSetupSheet::Desktop desktop{permissions, {}};
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    int finished = 0;
    // The sheet is looked up as a child of this holder, which lets the test keep the holder and
    // see the sheet disappear. The holder is never shown, so the button below is asked whether it
    // is visible relative to the sheet, not on screen.
    std::unique_ptr<QWidget> holder(MeetingSetupSheet::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }}, desktop,
        [&finished] { ++finished; }));
    auto *sheet = holder->findChild<MeetingSetupView *>();
    ASSERT_NE(sheet, nullptr);
    // Without a summarizer the language model row says why and offers its button.
    EXPECT_TRUE(sheet->openSystemSettingsButton()->isVisibleTo(sheet));

    settings.setMeetingNotesEnabled(false);
    sheet->enableSwitch()->click();
    EXPECT_TRUE(settings.meetingNotesEnabled());
    // Done has two effects: it calls the callback once and records version 1 of the setup as seen.
    sheet->doneButton()->click();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(settings.meetingSetupSeenVersion(), 1);

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
    // The holder stays alive while the coordinator goes, so a null result means that the sheet
    // itself was removed.
    coordinator.reset();
    EXPECT_EQ(holder->findChild<MeetingSetupView *>(), nullptr);

    testing::FakeMeetingNotes fake(QStringLiteral("user-1"));
    const std::unique_ptr<QWidget> withDouble(
        MeetingSetupSheet::make({.meetings = &fake, .settings = &settings, .authorization = {}}, desktop, {}));
    EXPECT_EQ(withDouble->findChild<MeetingSetupView *>(), nullptr);
}

// The detail pane's rename sheet, copy and delete act on the account's
// stored meetings through the library made for its coordinator.
TEST_F(MeetingNotesPageTest, RenameSheetCopyAndDeleteReachTheAccountsStoredMeetings)
{
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    testing::FakePrivacyProbe probe;
    Permissions permissions{probe};
    MemoryPasteboard pasteboard;
    // The page below is handed the coordinator and not this library, so rename, copy and delete
    // can reach the library only by way of the coordinator it was made for.
    new AccountMeetingLibrary(*coordinator,
                              {settings, permissions, pasteboard,
                               std::make_shared<CalendarStoreQueue>(std::make_unique<testing::FakeCalendarStore>())});
    const MeetingRecord record = completedMeeting();
    // Saving straight to the store goes round the coordinator, so the stored list is published by
    // hand afterwards for the page to show it.
    coordinator->store().save(record);
    coordinator->publishRecords(coordinator->store().allRecords());

    std::unique_ptr<QWidget> page(MeetingNotesPage::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }}, {}));
    page->resize(1000, 700);
    page->show();
    MeetingNotesSection *section = sectionOf(page.get());
    ASSERT_NE(section, nullptr);
    section->refresh();
    MeetingDetailView *detail = section->detail();
    ASSERT_NE(detail, nullptr);

    detail->beginRename(QStringLiteral("speaker-1"));
    ASSERT_NE(detail->renameSheet(), nullptr);
    // The name is entered with two spaces in front, three in the middle and one behind. It has to
    // be stored as "Ada Lovelace", trimmed and with the inner run reduced to one space.
    detail->renameSheet()->nameField()->setText(QStringLiteral("  Ada   Lovelace "));
    detail->renameSheet()->saveButton()->click();
    EXPECT_EQ(coordinator->store().record(record.id)->roster.value(QStringLiteral("speaker-1")), "Ada Lovelace");

    // The menus are reached by position: the second entry of the export menu holds the copy
    // submenu, and its first action is triggered. A reordered menu needs these positions changed
    // too. The copied text has to contain the new name, although the line itself stores only the
    // key speaker-1.
    QMenu *copy = detail->exportButton()->menu()->actions().at(1)->menu();
    copy->actions().constFirst()->trigger();
    ASSERT_TRUE(pasteboard.plainText().has_value());
    EXPECT_TRUE(pasteboard.plainText()->contains(QStringLiteral("Ada Lovelace")));

    section->refresh();
    // This function answers the confirmation with yes, so the delete goes through without anyone
    // pressing a button. The detail view is asked for again because the section has been refreshed
    // since the earlier pointer was taken.
    section->detail()->setDeleteConfirmation([](QWidget *) { return true; });
    section->detail()->requestDelete();
    EXPECT_FALSE(coordinator->store().record(record.id).has_value());

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
}

// The page and its transcript are drawn for the desktop's contrast and
// transparency preferences, and restyled when they change.
TEST_F(MeetingNotesPageTest, FollowsTheDesktopsDisplayPreferences)
{
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    coordinator->store().save(completedMeeting());
    coordinator->publishRecords(coordinator->store().allRecords());
    testing::FakeDisplayAccessibility display;
    // Both preferences are set before the page is made, so the first check covers how the page is
    // built and the second, after the signal, how it is restyled.
    display.current.increaseContrast = true;
    display.current.reduceTransparency = true;
    std::unique_ptr<QWidget> page(MeetingNotesPage::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }}, {}, {},
        &display));
    page->resize(1000, 700);
    page->show();

    // The section and the transcript are looked up anew on each call, so the check does not depend
    // on whether a restyle keeps or replaces them. A failed ASSERT leaves only this lambda, and
    // the test goes on with the statement after the call.
    const auto expectDrawnFor = [&page](const DisplayAccessibilityOptions &options) {
        MeetingNotesSection *section = sectionOf(page.get());
        ASSERT_NE(section, nullptr);
        section->refresh();
        EXPECT_EQ(section->accessibility(), options);
        ASSERT_NE(section->detail(), nullptr);
        section->detail()->setTab(MeetingDetailView::DetailTab::transcript);
        auto *transcript = section->findChild<MeetingTranscriptView *>();
        ASSERT_NE(transcript, nullptr);
        EXPECT_EQ(transcript->display(), options);
    };
    expectDrawnFor(display.current);
    // Assigning the options tells nobody about it, so the signal has to be emitted by hand after
    // the new values are in place.
    display.current = {};
    emit display.changed();
    expectDrawnFor(display.current);

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
}

// A change of the desktop's contrast or transparency restyles the page in
// place: a summary being written goes on, and the meeting, the search and
// the tab the user chose stay.
TEST_F(MeetingNotesPageTest, ADisplayChangeKeepsTheRunningSummaryAndWhatThePageShows)
{
    auto coordinator = makeCoordinator(
        QStringLiteral("user-1"), settings, [this] { return authorized; }, temporaryPath(QStringLiteral("state")),
        clock);
    // Makes meetings that differ in start, text and IDs, each 60 long, so that the one starting at
    // 3000 ends at 3060.
    const auto meeting = [](double startedAt, const QString &text) {
        MeetingRecord record = completedMeeting();
        record.id = QUuid::createUuid();
        record.startedAt = startedAt;
        record.endedAt = startedAt + 60;
        record.segments[0].id = QUuid::createUuid();
        record.segments[0].text = text;
        return record;
    };
    // The chosen meeting is the oldest of the three, and two of the three texts contain "deck". It
    // is thus neither the newest meeting nor the newest match, so a page that fell back to a
    // default selection would show a different one.
    const MeetingRecord newest = meeting(3000, QStringLiteral("The budget is final."));
    const MeetingRecord chosen = meeting(1000, QStringLiteral("I will send the deck."));
    coordinator->store().save(newest);
    coordinator->store().save(meeting(2000, QStringLiteral("The deck needs a review.")));
    coordinator->store().save(chosen);
    coordinator->publishRecords(coordinator->store().allRecords());
    testing::FakeDisplayAccessibility display;
    std::unique_ptr<QWidget> page(MeetingNotesPage::make(
        {.meetings = coordinator.get(), .settings = &settings, .authorization = [this] { return authorized; }}, {}, {},
        &display));
    page->resize(1000, 700);
    page->show();
    MeetingNotesSection *section = sectionOf(page.get());
    ASSERT_NE(section, nullptr);

    // The search is typed before the row is chosen, so the choice is made with the filter in
    // place. Emitting rowChosen stands in for a click on the meeting's row.
    QTest::keyClicks(section->library()->searchField(), QStringLiteral("deck"));
    emit section->library()->rowChosen(chosen.id);
    section->refresh();
    MeetingDetailView *detail = section->detail();
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->record().id, chosen.id);
    detail->tabButton(MeetingDetailView::DetailTab::transcript)->click();
    std::optional<MeetingOperationHandle> summary;
    // The operation only hands out its handle and never reports an end, so it counts as running
    // through both display changes. The handle has to arrive during the call, as the next line
    // already needs it.
    detail->run(QStringLiteral("summary"), [&summary](MeetingOperationHandle handle) { summary = handle; });
    ASSERT_TRUE(summary);

    // The preferences are switched on and then off again, so the page is restyled in both
    // directions over the same running summary.
    for (const bool contrast : {true, false}) {
        SCOPED_TRACE(contrast);
        display.current.increaseContrast = contrast;
        display.current.reduceTransparency = contrast;
        emit display.changed();
        // The pointers are compared, here and for the detail view, because a rebuilt widget could
        // show the same meeting and yet have lost the running operation.
        ASSERT_EQ(sectionOf(page.get()), section);
        section->refresh();
        // Events already posted are delivered before the checks, so a change that the restyle
        // queued is seen as well.
        QCoreApplication::processEvents();
        EXPECT_EQ(section->accessibility(), display.current);
        EXPECT_EQ(section->search(), QStringLiteral("deck"));
        EXPECT_EQ(section->selection(), std::optional<QUuid>(chosen.id));
        ASSERT_EQ(section->detail(), detail);
        EXPECT_EQ(detail->tab(), MeetingDetailView::DetailTab::transcript);
        EXPECT_FALSE(summary->isCancelled());
        EXPECT_EQ(detail->operationKind(), std::optional<QString>(QStringLiteral("summary")));
        auto *transcript = detail->findChild<MeetingTranscriptView *>();
        ASSERT_NE(transcript, nullptr);
        EXPECT_EQ(transcript->display(), display.current);
        EXPECT_EQ(transcript->delegate()->increasedContrast(), contrast);
        EXPECT_EQ(section->liveCard()->increasedContrast(), contrast);
    }

    QCoro::Task<void> shutdown = coordinator->shutdown();
    runBlocking(shutdown);
}

// The signed-in account's workspace window shows the page over that
// account's coordinator when the meeting notes section is chosen.
class MeetingNotesWorkspaceTest : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the factory function is in place before a test
        // calls launch(), since the shell makes the account's hub after that.
        ShellFixture::SetUp();
        factory.coordinators = [this](const QString &userID, SettingsStore &settings,
                                      AccountAuthorization authorization) -> std::unique_ptr<MeetingNotesHub> {
            auto coordinator = makeCoordinator(userID, settings, std::move(authorization),
                                               temporaryPath(QStringLiteral("meetings")), clock);
            // The pointer is noted before the return hands ownership to the shell. The list only
            // watches the coordinator and does not keep it alive.
            made.append(coordinator.get());
            return coordinator;
        };
    }

    // Looks the view up again on each call and gives null while there is no window or the window
    // holds no settings view, so it can be polled inside settle().
    SettingsView *settingsView() const
    {
        return delegate->workspaceWindow() ? delegate->workspaceWindow()->findChild<SettingsView *>() : nullptr;
    }

    // A QPointer turns null when its object is destroyed, which lets a test wait for the moment
    // the shell lets a coordinator go.
    QList<QPointer<MeetingNotesCoordinator>> made;
};

TEST_F(MeetingNotesWorkspaceTest, ShowsTheAccountsPageWhenTheSectionIsChosen)
{
    // The session and the completed onboarding are stored before the launch. The first-run test
    // leaves the onboarding out and finds the shell setting up instead.
    saveSession(QStringLiteral("user-1"));
    completeOnboarding(QStringLiteral("user-1"));
    markWorkspaceOpened();
    launch();
    // The account's hub is not there as soon as launch() returns, so it is waited for. Exactly one
    // coordinator must have been made, and it must be the one the shell uses.
    ASSERT_TRUE(settle([this] { return delegate->meetings() != nullptr; }));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(delegate->meetings(), made.first().data());

    delegate->openMeetingNotesWorkspace();
    ASSERT_TRUE(settle([this] { return settingsView() && settingsView()->section() == SettingsSection::meetings; }));
    MeetingNotesSection *section = sectionOf(settingsView()->detailPage());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible());

    // The page acts on the account's own settings.
    delegate->controller().settings().setMeetingNotesEnabled(false);
    section->setUpButton()->click();
    EXPECT_TRUE(delegate->controller().settings().meetingNotesEnabled());

    // Choosing another section and coming back builds the page again.
    settingsView()->select(SettingsSection::overview);
    // Leaving the section takes the page's widget away, so pointers into it, such as section
    // above, must not be used from here on.
    EXPECT_EQ(sectionOf(settingsView()->detailPage()), nullptr);
    settingsView()->select(SettingsSection::meetings);
    EXPECT_NE(sectionOf(settingsView()->detailPage()), nullptr);

    // Signing out leaves no page over the retired coordinator.
    delegate->signOut();
    // The wait ends when the coordinator has been destroyed, not merely shut down. After that the
    // window may or may not have a settings view, and the next line accepts either as long as no
    // section is left.
    ASSERT_TRUE(settle([this] { return made.first().isNull(); }));
    EXPECT_EQ(settingsView() ? sectionOf(settingsView()->detailPage()) : nullptr, nullptr);
}

// The first-run setup offers meeting notes to an account that has them and
// stores the choice in that account's settings through its coordinator.
TEST_F(MeetingNotesWorkspaceTest, TheFirstRunSetupStoresTheMeetingNotesChoiceForTheAccount)
{
    QTemporaryDir home;
    testing::ScopedEnvironment environment;
    // HOME is redirected before the launch, so paths that the setup derives from it lead into the
    // temporary directory.
    environment.set("HOME", home.path().toUtf8());
    saveSession(QStringLiteral("user-1"));
    launch();
    ASSERT_TRUE(settle([this] { return delegate->meetings() != nullptr && delegate->isSettingUp(); }));
    delegate->openSettings();
    OnboardingView *setup = nullptr;
    ASSERT_TRUE(settle([&] {
        setup = delegate->workspaceWindow() ? delegate->workspaceWindow()->findChild<OnboardingView *>() : nullptr;
        return setup != nullptr;
    }));
    // Presses the primary button step by step until the behavior step is reached. The button may
    // be disabled for a while, so it is waited for, and each click has to change the step; a setup
    // that stays where it is fails the test instead of looping forever.
    while (setup->step() != OnboardingView::Step::behavior) {
        const OnboardingView::Step before = setup->step();
        ASSERT_TRUE(settle([&] { return setup->primaryButton()->isEnabled(); }));
        setup->primaryButton()->click();
        ASSERT_NE(setup->step(), before);
    }
    auto *choice = setup->page()->findChild<QCheckBox *>(QStringLiteral("meetingNotesEnabled"));
    ASSERT_NE(choice, nullptr);
    SettingsStore &settings = delegate->controller().settings();
    EXPECT_FALSE(choice->isChecked());

    choice->click();
    EXPECT_TRUE(settings.meetingNotesEnabled());
    EXPECT_TRUE(choice->isChecked());

    // A retired coordinator stores nothing more.
    made.first()->invalidate();
    // The click would clear the box, but the invalidated coordinator refuses the change, so the
    // setting stays on and the box has to return to checked.
    choice->click();
    EXPECT_TRUE(settings.meetingNotesEnabled());
    EXPECT_TRUE(choice->isChecked());
}

using MeetingSetupWorkspaceTest = MeetingNotesWorkspaceTest;

// "Setup…" on the account's page opens the sheet over that account's
// coordinator; "Not now" closes it and records that it was seen.
TEST_F(MeetingSetupWorkspaceTest, TheSheetOpensFromThePage)
{
    saveSession(QStringLiteral("user-1"));
    completeOnboarding(QStringLiteral("user-1"));
    markWorkspaceOpened();
    launch();
    ASSERT_TRUE(settle([this] { return delegate->meetings() != nullptr; }));
    delegate->openMeetingNotesWorkspace();
    ASSERT_TRUE(settle([this] { return settingsView() && settingsView()->section() == SettingsSection::meetings; }));
    ASSERT_FALSE(settingsView()->showingMeetingSetup());
    MeetingNotesSection *section = sectionOf(settingsView()->detailPage());
    ASSERT_NE(section, nullptr);
    section->setupButton()->click();
    ASSERT_TRUE(settle([this] { return settingsView()->showingMeetingSetup(); }));
    // The sheet is searched for in the whole window, not in the section's page it was opened from.
    auto *sheet = delegate->workspaceWindow()->findChild<MeetingSetupView *>();
    ASSERT_NE(sheet, nullptr);

    SettingsStore &accountSettings = delegate->controller().settings();
    // The seen version is put back to 0 while the sheet is open, so the 1 found after closing can
    // only come from "Not now". The completed version is remembered because dismissing the sheet
    // must not count as finishing the setup.
    accountSettings.setMeetingSetupSeenVersion(0);
    const int completed = accountSettings.meetingSetupCompletedVersion();
    sheet->notNowButton()->click();
    ASSERT_TRUE(settle([this] { return !settingsView()->showingMeetingSetup(); }));
    EXPECT_EQ(accountSettings.meetingSetupSeenVersion(), 1);
    EXPECT_EQ(accountSettings.meetingSetupCompletedVersion(), completed);
}

} // namespace
} // namespace vrell
