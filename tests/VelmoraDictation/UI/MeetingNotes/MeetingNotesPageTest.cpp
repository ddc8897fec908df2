/*
 * Drives the meeting library page through its own widgets, with a fake coordinator behind it whose
 * state the tests edit. A test sets records, phase, readiness or status, has the page catch up,
 * and then reads buttons, selection and detail view back from it. The page is built by the first
 * call of page(), so whatever is set before that call is what it starts with, while later changes
 * need publish() or refresh(). Commands the page sends are recorded by the fake as strings and
 * compared as whole lists, so an extra command fails a test as surely as a lacking one.
 */
#include "FocusVisibility.h"
#include "MeetingFixtures.h"
#include "MeetingPageFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "UI/MeetingNotes/MeetingLibraryColumn.h"
#include "UI/MeetingNotes/MeetingStatusNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace vrell {
namespace {

using namespace testing;
using Phase = MeetingCoordinatorPhase;

// Notes an application's (not the window system's) hide of the widget it
// watches.
class HideProbe final : public QObject {
public:
    // The flag is held by reference, so the caller's variable has to outlive the probe, which is
    // deleted together with its parent.
    HideProbe(QObject *parent, bool &hidden)
        : QObject(parent)
        , m_hidden(hidden)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_hidden = true;
        // Returning false lets the watched widget go on to handle the event itself.
        return false;
    }

private:
    bool &m_hidden;
};

// Starts each test with two meetings, Alpha at 100 and Beta at 200. Beta is the newer one, so it
// takes row 0 of the library and is selected when the page opens.
class MeetingNotesPage : public MeetingPageFixture {
protected:
    void SetUp() override
    {
        // The base creates the settings store that page() dereferences, and switches meeting notes
        // on in it.
        MeetingPageFixture::SetUp();
        coordinator.recordList = {meeting(idA, 100, QStringLiteral("Alpha")),
                                  meeting(idB, 200, QStringLiteral("Beta"))};
    }

    enum class Primary { none, setUp, prepare, newMeeting };

    // Gives the first visible button in the order set up, prepare, new meeting. isVisible() is
    // also false when a parent is hidden, so this relies on page() having shown the page.
    Primary primary()
    {
        MeetingNotesSection &shown = page();
        if (shown.setUpButton()->isVisible())
            return Primary::setUp;
        if (shown.prepareButton()->isVisible())
            return Primary::prepare;
        if (shown.newMeetingButton()->isVisible())
            return Primary::newMeeting;
        return Primary::none;
    }
};

TEST_F(MeetingNotesPage, ToolbarByPhase)
{
    // With notes off, the set-up button stays even while preparing, but not while recording. With
    // notes on, an offer shows the prepare button until recognition is ready, then none. Privacy
    // label and setup button are there for idle and offered, and gone from preparing onward.
    const struct {
        bool enabled;
        bool ready;
        Phase phase;
        Primary primary;
        bool privacyAndSetup;
    } cases[] = {
        {true, true, Phase::idle, Primary::newMeeting, true},   {true, false, Phase::idle, Primary::prepare, true},
        {true, false, Phase::offered, Primary::prepare, true},  {true, true, Phase::offered, Primary::none, true},
        {true, false, Phase::preparing, Primary::none, false},  {true, true, Phase::recording, Primary::none, false},
        {true, true, Phase::finishing, Primary::none, false},   {false, false, Phase::idle, Primary::setUp, true},
        {false, true, Phase::preparing, Primary::setUp, false}, {false, true, Phase::recording, Primary::none, false},
    };
    for (const auto &c : cases) {
        settings->setMeetingNotesEnabled(c.enabled);
        coordinator.ready = c.ready;
        coordinator.currentPhase = c.phase;
        // One page serves all rows, so refresh() has to bring it from the state of the previous
        // row to that of this one.
        page().refresh();
        EXPECT_EQ(primary(), c.primary) << int(c.phase) << c.enabled << c.ready;
        EXPECT_EQ(page().privacyLabel()->isVisible(), c.privacyAndSetup);
        EXPECT_EQ(page().setupButton()->isVisible(), c.privacyAndSetup);
        EXPECT_EQ(page().titleLabel()->text(), QStringLiteral("Meeting notes"));
        EXPECT_FALSE(page().backButton()->isVisible());
        EXPECT_TRUE(page().searchButton()->isEnabled());
    }
}

TEST_F(MeetingNotesPage, PreferencesReplaceTheLibrary)
{
    page().preferencesButton()->click();
    EXPECT_TRUE(page().showingSettings());
    EXPECT_EQ(page().titleLabel()->text(), QStringLiteral("Meeting preferences"));
    EXPECT_TRUE(page().backButton()->isVisible());
    EXPECT_EQ(page().backButton()->toolTip(), QStringLiteral("Back to meeting library"));
    EXPECT_FALSE(page().searchButton()->isVisible());
    EXPECT_FALSE(page().privacyLabel()->isVisible());
    EXPECT_FALSE(page().preferencesButton()->isVisible());
    EXPECT_TRUE(page().setupButton()->isVisible());
    EXPECT_EQ(primary(), Primary::none);
    ASSERT_NE(page().preferencesForm(), nullptr);
    // While the preferences are open, mainArea() is the widget that holds the form.
    EXPECT_EQ(page().mainArea(), page().preferencesForm()->parentWidget());

    // Command-F has no effect while the form is open.
    QTest::keyClick(&page(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(page().library()->searchField()->hasFocus());

    page().backButton()->click();
    EXPECT_FALSE(page().showingSettings());
    // After going back the page has no form any more, so callers of preferencesForm() must be
    // ready for null.
    EXPECT_EQ(page().preferencesForm(), nullptr);
}

TEST_F(MeetingNotesPage, BackHidesThePreferencesSoTheyEndTheirWork)
{
    // The form cancels what it runs when it is hidden.
    bool hidden = false;
    // Has to be replaced before the first call of page(), because the fixture copies the factory
    // into the page's services when it builds the page.
    preferences = [&hidden] {
        auto *form = new QWidget;
        form->installEventFilter(new HideProbe(form, hidden));
        return form;
    };
    page().preferencesButton()->click();
    ASSERT_NE(page().preferencesForm(), nullptr);
    page().backButton()->click();
    EXPECT_TRUE(hidden);
}

TEST_F(MeetingNotesPage, PrimaryActions)
{
    coordinator.ready = false;
    // This call builds the page after ready was set to false, so no refresh is needed first.
    page().prepareButton()->click();
    EXPECT_TRUE(page().showingSettings());
    EXPECT_EQ(page().prepareButton()->toolTip(), QStringLiteral("Prepare local recognition before taking notes"));
    page().backButton()->click();

    coordinator.ready = true;
    page().refresh();
    QMenu *menu = page().newMeetingButton()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Microphone and Mac audio\u2026"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Microphone only\u2026"));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    // The menu entry decides the recorded number: 0 for the microphone with Mac audio, 1 for the
    // microphone only.
    EXPECT_EQ(coordinator.calls, (QStringList{"requestManualStart:0", "requestManualStart:1"}));

    // Turning notes on opens the form even when the coordinator refuses.
    settings->setMeetingNotesEnabled(false);
    page().refresh();
    page().setUpButton()->click();
    // Only the last call is looked at, since the two manual starts from above are still in the
    // list.
    EXPECT_EQ(coordinator.calls.last(), QStringLiteral("setMeetingNotesEnabled:1"));
    EXPECT_TRUE(page().showingSettings());
}

TEST_F(MeetingNotesPage, SetupButtonAsksForTheSetupSheet)
{
    QSignalSpy setup(&page(), &MeetingNotesSection::openMeetingSetupRequested);
    page().setupButton()->click();
    EXPECT_EQ(setup.count(), 1);
    EXPECT_EQ(page().setupButton()->text(), QStringLiteral("Setup\u2026"));
    EXPECT_EQ(page().setupButton()->accessibleName(), QStringLiteral("Review meeting setup"));
}

TEST_F(MeetingNotesPage, CommandFFocusesTheSearchOnlyWithMeetings)
{
    // Focus begins on the page itself, so the search field can only have gained it through the
    // shortcut.
    page().setFocus();
    // On macOS Qt reports the Command key as ControlModifier, which is why the tooltip below shows
    // ⌘F for the same keys.
    QTest::keyClick(&page(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(page().library()->searchField()->hasFocus());

    coordinator.recordList.clear();
    publish();
    EXPECT_FALSE(page().searchButton()->isEnabled());
    EXPECT_EQ(page().searchButton()->toolTip(), QStringLiteral("Search meetings (\u2318F)"));
    EXPECT_EQ(primary(), Primary::none);
}

TEST_F(MeetingNotesPage, ItsShortcutsWorkWhileFocusIsElsewhereInItsWindow)
{
    // The window's sidebar holds focus right after choosing the page.
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *sidebar = new QLineEdit;
    row->addWidget(sidebar);
    // The layout makes the page a child of the local window, although the fixture's unique_ptr
    // still owns it.
    row->addWidget(&page());
    window.show();
    QApplication::setActiveWindow(&window);
    sidebar->setFocus();
    coordinator.currentPhase = Phase::recording;
    publish();

    // The key goes to the sidebar and not to the page, so the shortcut has to work for the whole
    // window.
    QTest::keyClick(sidebar, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(page().library()->searchField()->hasFocus());
    // The search field took the focus, so it is moved out of the page again before the next
    // shortcut.
    sidebar->setFocus();
    QTest::keyClick(sidebar, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("stop")});

    // Hidden, the page answers no shortcut of its window.
    page().hide();
    QTest::keyClick(sidebar, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("stop")});
    // Takes the page back out before the window is destroyed. As a child it would be deleted along
    // with the window, and then a second time by the fixture's unique_ptr.
    page().setParent(nullptr);
}

TEST_F(MeetingNotesPage, CommandPeriodStopsOnlyWhileRecording)
{
    for (const Phase phase : {Phase::offered, Phase::preparing, Phase::finishing, Phase::recording}) {
        coordinator.currentPhase = phase;
        publish();
        page().setFocus();
        QTest::keyClick(&page(), Qt::Key_Period, Qt::ControlModifier);
    }
    // Calls add up over the four phases, so a stop sent in a second phase would make the list
    // longer than one entry.
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("stop")});
}

TEST_F(MeetingNotesPage, LiveCardTakesTheNoticesPlaceWhileNotIdle)
{
    coordinator.status = QStringLiteral("Local meeting recognition is ready.");
    // Builds the page once the status is set, so the notice is there without publishing.
    page();
    EXPECT_FALSE(page().liveCard()->isVisible());
    ASSERT_TRUE(page().statusNotice()->isVisible());
    EXPECT_EQ(page().statusNotice()->messageLabel()->text(), QStringLiteral("Local meeting recognition is ready."));

    page().statusNotice()->dismissButton()->click();
    // Runs the pending events, so that an update the click has queued is done before the checks.
    QTest::qWait(0);
    EXPECT_FALSE(page().statusNotice()->isVisible());
    // What is remembered is the dismissed text and not a mere flag, so a status with other words
    // is not covered by it.
    EXPECT_EQ(page().dismissedStatus(), QStringLiteral("Local meeting recognition is ready."));

    // Published again, the same text stays hidden; another one shows.
    coordinator.status.reset();
    publish();
    coordinator.status = QStringLiteral("Local meeting recognition is ready.");
    publish();
    EXPECT_FALSE(page().statusNotice()->isVisible());
    coordinator.status = QStringLiteral("Summary cancelled. Your transcript is saved; you can try again.");
    publish();
    EXPECT_TRUE(page().statusNotice()->isVisible());

    // While a meeting is live the card shows the message, dismissed or not.
    coordinator.status = QStringLiteral("Local meeting recognition is ready.");
    coordinator.currentPhase = Phase::offered;
    publish();
    EXPECT_TRUE(page().liveCard()->isVisible());
    EXPECT_FALSE(page().statusNotice()->isVisible());
    EXPECT_EQ(page().liveCard()->statusLabel()->text(), QStringLiteral("Local meeting recognition is ready."));
}

TEST_F(MeetingNotesPage, OpenModelSetupFromTheCardKeepsTheOffer)
{
    coordinator.currentPhase = Phase::offered;
    coordinator.ready = false;
    page();
    page().liveCard()->openModelSetupButton()->click();
    EXPECT_TRUE(page().showingSettings());
    EXPECT_TRUE(page().liveCard()->isVisible());
    // Opening the form sends the coordinator no command, so the offer is neither accepted nor
    // declined by it.
    EXPECT_TRUE(coordinator.calls.isEmpty());
}

TEST_F(MeetingNotesPage, ANewMeetingIsListedSelectedAndShown)
{
    page().preferencesButton()->click();
    page().backButton()->click();
    page().library()->searchField()->setFocus();
    QTest::keyClicks(page().library()->searchField(), QStringLiteral("alp"));
    QTest::qWait(0);
    // Two things now keep a new meeting out of sight: the search "alp", which its title does not
    // match, and the form in place of the library.
    page().preferencesButton()->click();

    const QString liveID = QStringLiteral("{00000000-0000-0000-0000-0000000000ff}");
    // At 50 it is older than Alpha and Beta, so a fallback to the newest meeting would not select
    // it. The selection has to follow activeMeeting.
    MeetingRecord live = meeting(liveID, 50);
    live.status = MeetingStatus::recording;
    coordinator.recordList.append(live);
    coordinator.activeMeeting = QUuid(liveID);
    coordinator.currentPhase = Phase::recording;
    publish();
    EXPECT_FALSE(page().showingSettings());
    EXPECT_EQ(page().search(), QString());
    EXPECT_EQ(page().library()->searchField()->text(), QString());
    EXPECT_EQ(page().selection(), QUuid(liveID));
    ASSERT_NE(page().detail(), nullptr);
    EXPECT_EQ(page().detail()->record().id, QUuid(liveID));
    // A meeting that is being recorded opens on its transcript.
    EXPECT_EQ(page().detail()->tab(), MeetingDetailView::DetailTab::transcript);

    // The meeting ending changes nothing on the page.
    page().library()->list()->setCurrentRow(0);
    QTest::qWait(0);
    const std::optional<QUuid> chosen = page().selection();
    coordinator.activeMeeting.reset();
    publish();
    EXPECT_EQ(page().selection(), chosen);
}

TEST_F(MeetingNotesPage, DetailIsRebuiltOnlyWhenTheSelectedMeetingChanges)
{
    MeetingDetailView *detail = page().detail();
    ASSERT_NE(detail, nullptr);
    detail->setTab(MeetingDetailView::DetailTab::transcript);
    // Entry 1 is Beta, the selected meeting. Its id stays the same, so the existing view has to
    // take over the changed record and keep its tab.
    coordinator.recordList[1].roster.insert(QStringLiteral("s1"), QStringLiteral("Ola"));
    publish();
    EXPECT_EQ(page().detail(), detail);
    EXPECT_EQ(page().detail()->record().roster.value(QStringLiteral("s1")), QStringLiteral("Ola"));
    EXPECT_EQ(page().detail()->tab(), MeetingDetailView::DetailTab::transcript);

    page().library()->list()->setCurrentRow(1);
    QTest::qWait(0);
    // Only the pointer's value is compared here; the old view may already be deleted and must not
    // be used.
    EXPECT_NE(page().detail(), detail);
    // The tab chosen for Beta is not carried over to Alpha.
    EXPECT_EQ(page().detail()->tab(), MeetingDetailView::DetailTab::summary);
}

TEST_F(MeetingNotesPage, DeletingTheSelectedMeetingSelectsTheNewestLeft)
{
    ASSERT_EQ(page().selection(), QUuid(idB));
    // The fixture's confirmDelete answers yes at once, so no dialog holds up the test.
    page().detail()->requestDelete();
    EXPECT_EQ(coordinator.deleted, QList<QUuid>{QUuid(idB)});
    // Beta is the last entry of the fake's list, so this removes just the deleted meeting.
    coordinator.recordList.removeLast();
    publish();
    EXPECT_EQ(page().selection(), QUuid(idA));
    EXPECT_EQ(page().detail()->record().id, QUuid(idA));
}

TEST_F(MeetingNotesPage, PageTint)
{
    EXPECT_EQ(MeetingNotesSection::pageTint(true), QColor::fromRgbF(0.76f, 0.66f, 1.0f, 1.0f));
    EXPECT_EQ(MeetingNotesSection::pageTint(false), QColor(105, 61, 239));
}

// The search, "Setup…", the preferences button and the library's rows
// show a focus ring in the light and the dark appearance.
TEST_F(MeetingNotesPage, EveryTabStopOfTheLibraryShowsItsFocus)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        // Drops the page of the previous appearance. The next call of page() builds a new one with
        // this palette and keyboard access already in place.
        m_page.reset();
        // Qt gives keyboard focus to widgets of the active window, so looking for focus rings
        // makes sense only once the activation has succeeded.
        ASSERT_TRUE(showActive(page()));
        EXPECT_THAT(controlsWithoutVisibleFocus(page()), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace vrell
