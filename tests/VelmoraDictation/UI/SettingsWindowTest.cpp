/*
 * Builds the settings window's view over a temporary settings store and a fake controller,
 * operates it through its widgets and checks what it shows, routes to and saves. A test usually
 * takes the ready-made arguments, changes the fields it is about, has a shown view built from
 * them, and then finds widgets by object name, type or text. The store and the controller belong
 * to the test object and outlive its views, so a second view sees what the first one recorded. The
 * recorded meeting setup version matters most here: while none is recorded, a view for an eligible
 * account opens its setup sheet as soon as it is shown.
 */
#include "ClippedLabels.h"
#include "FocusVisibility.h"
#include "SettingsFixture.h"
#include "SmallTmpfs.h"
#include "Support/HistoryEntry.h"
#include "Support/JsonSettingsFormat.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Settings/AboutSettings.h"
#include "UI/Settings/DictationSettings.h"
#include "UI/Settings/GeneralSettings.h"
#include "UI/Settings/HistorySettings.h"
#include "UI/Settings/OverviewSettings.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/VocabularySettings.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWindow>

namespace vrell::testing {
namespace {

using Detail = SettingsView::Detail;

// Supplies an account that meets every condition for meeting setup, and the hooks the view calls
// back. The hooks capture `this`, so a view must not outlive the test object; the views here are
// locals of the test bodies, which end first.
class SettingsWindowTest : public SettingsFixture {
protected:
    // Unchanged, these arguments make a view that opens the meeting setup sheet while the store
    // has no seen version. A test that must not have the sheet records a version first or takes
    // away one of the conditions.
    SettingsView::Arguments arguments()
    {
        SettingsView::Arguments made;
        made.dictation = &dictation;
        made.desktop = &desktop;
        made.hasMeetings = true;
        made.accountName = QStringLiteral("Ada");
        made.accountEmail = QStringLiteral("ada@example.com");
        made.accountID = QStringLiteral("user-1");
        // Reads the member at each call instead of copying its value, so a test can withdraw the
        // authorization while a view is already open.
        made.isAccountAuthorized = [this] { return authorized; };
        made.onSignOut = [this] { ++signOuts; };
        // Keeps the callback that ends the setup, so the test decides when the sheet finishes. A
        // later sheet overwrites it with its own.
        made.meetingSetup = [this](std::function<void()> finished) {
            finishSetupSheet = std::move(finished);
            return new QLabel(QStringLiteral("Meeting setup"));
        };
        return made;
    }

    // Shows the view before handing it over, because a child's isVisible() is true only when its
    // window is shown too. The arguments are moved in, so a test with two views calls arguments()
    // twice.
    std::unique_ptr<SettingsView> makeView(SettingsView::Arguments made)
    {
        auto view = std::make_unique<SettingsView>(std::move(made));
        view->show();
        return view;
    }

    // Rows are named after their section's title, so the overview's row is looked up as
    // "section-Overview". The titles are therefore part of what these tests depend on.
    static QWidget *row(const SettingsView &view, SettingsSection section)
    {
        return view.findChild<QWidget *>(QStringLiteral("section-") + SettingsSections::title(section));
    }

    // One test clears this and then builds further views, so it sets it back at the start of each
    // pass.
    bool authorized = true;
    int signOuts = 0;
    // Empty until a view has asked for its setup page. Calling it earlier throws
    // std::bad_function_call.
    std::function<void()> finishSetupSheet;
};

// Collecting the titles from allCases checks the order and the completeness of the sections at
// once: adding, dropping or moving one changes the list.
TEST_F(SettingsWindowTest, TheSectionsHaveTheirTitlesInSidebarOrder)
{
    QStringList titles;
    for (SettingsSection section : SettingsSections::allCases) {
        titles.append(SettingsSections::title(section));
        // The title must lead back to the same section, which also rules out two sections sharing
        // a title.
        EXPECT_EQ(SettingsSections::fromTitle(SettingsSections::title(section)), section);
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Overview"), QStringLiteral("History"), QStringLiteral("Meeting notes"),
                           QStringLiteral("Vocabulary"), QStringLiteral("Dictation"),
                           QStringLiteral("Agent integrations"), QStringLiteral("Settings"), QStringLiteral("About")}));
    // The lookup is exact in case: "Overview" is a section, "overview" is none, and the answer is
    // then empty rather than some default section.
    EXPECT_EQ(SettingsSections::fromTitle(QStringLiteral("overview")), std::nullopt);
    EXPECT_EQ(SettingsSections::glyph(SettingsSection::integrations), PhosphorGlyph::puzzlePiece);
}

// At the window's smallest size the sidebar still shows every text whole,
// the account and the note under it too.
TEST_F(SettingsWindowTest, TheSidebarFitsTheSmallestWindow)
{
    const auto view = makeView(arguments());
    view->resize(SettingsView::minimumSize);
    auto *sidebar = view->findChild<QWidget *>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    // Polls because a resize and the layout after it may need turns of the event loop. The size is
    // part of the condition, since whole labels in a window that stayed larger would prove
    // nothing. On failure the message lists the texts still clipped.
    EXPECT_TRUE(vrell::testing::waitWithin([&] {
        return view->size() == SettingsView::minimumSize && clippedLabels(*sidebar).isEmpty();
    })) << clippedLabels(*sidebar).join(QStringLiteral(" | ")).toStdString();
}

TEST_F(SettingsWindowTest, TheDetailAreaIsChosenInOrder)
{
    struct Case {
        bool signingIn;
        bool settingUp;
        bool finishSetup;
        Detail detail;
    };
    // Sign-in wins whatever the other flags say. Onboarding needs both the setup flag and a way to
    // finish, so {false, true, false} falls through to the section. The two combinations left out
    // both have signingIn set.
    const QList<Case> cases{
        {true, true, true, Detail::signIn},      {true, false, false, Detail::signIn},
        {false, true, true, Detail::onboarding}, {false, true, false, Detail::section},
        {false, false, true, Detail::section},   {false, false, false, Detail::section},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(SettingsView::detail(testCase.signingIn, testCase.settingUp, testCase.finishSetup), testCase.detail);
}

TEST_F(SettingsWindowTest, MeetingSetupEligibilityNeedsEveryCondition)
{
    // Counts the calls of the callback, which must come last: it is asked once when the four flags
    // allow the setup, and not at all when one of them already rules it out.
    int asked = 0;
    const auto yes = [&] {
        ++asked;
        return true;
    };
    const auto no = [] { return false; };
    struct Case {
        SettingsView::Eligibility eligibility;
        bool eligible;
        int asks;
    };
    // The first row is the only eligible one, and each row after it spoils a single condition. The
    // row with `no` expects 0 because that callback does not count. The last row has no callback,
    // which must mean not eligible rather than a call of an empty function.
    const QList<Case> cases{
        {{false, false, true, true, yes}, true, 1},   {{true, false, true, true, yes}, false, 0},
        {{false, true, true, true, yes}, false, 0},   {{false, false, false, true, yes}, false, 0},
        {{false, false, true, false, yes}, false, 0}, {{false, false, true, true, no}, false, 0},
        {{false, false, true, true, {}}, false, 0},
    };
    for (const Case &testCase : cases) {
        // Starts each row from zero; otherwise the one call of the first row would carry over into
        // the rest.
        asked = 0;
        EXPECT_EQ(SettingsView::isEligible(testCase.eligibility), testCase.eligible);
        EXPECT_EQ(asked, testCase.asks);
    }
}

TEST_F(SettingsWindowTest, TheSidebarRoutesToEachSectionsPage)
{
    SettingsView::Arguments made = arguments();
    // Registers a page of the caller's own for one section. Its object name lets the test
    // recognise it later as the detail page.
    made.pages[SettingsSection::integrations] = [] {
        auto *page = new QLabel(QStringLiteral("Agents"));
        page->setObjectName(QStringLiteral("agentsPage"));
        return page;
    };
    const auto view = makeView(std::move(made));
    EXPECT_EQ(view->section(), SettingsSection::overview);
    EXPECT_NE(qobject_cast<OverviewSettings *>(view->detailPage()), nullptr);

    // Clicks the row instead of calling select(), so the path from the sidebar button to the page
    // is covered. The page is read after the click, as each switch may replace it.
    const auto open = [&](SettingsSection section) {
        qobject_cast<QAbstractButton *>(row(*view, section))->click();
        EXPECT_EQ(view->section(), section);
        return view->detailPage();
    };
    EXPECT_NE(qobject_cast<DictationSettings *>(open(SettingsSection::dictation)), nullptr);
    EXPECT_NE(qobject_cast<GeneralSettings *>(open(SettingsSection::settings)), nullptr);
    EXPECT_EQ(open(SettingsSection::integrations)->objectName(), QStringLiteral("agentsPage"));
    EXPECT_NE(qobject_cast<HistorySettings *>(open(SettingsSection::history)), nullptr);
    EXPECT_NE(qobject_cast<VocabularySettings *>(open(SettingsSection::vocabulary)), nullptr);
    // Without the shell's update controller the About page has no Updates card.
    auto *about = qobject_cast<AboutSettings *>(open(SettingsSection::about));
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->showsUpdates());
    // Meeting notes are available here but no page is registered for them, so the page has no
    // child widgets. The placeholder for an account without meeting notes would have labels.
    EXPECT_TRUE(open(SettingsSection::meetings)->findChildren<QWidget *>().isEmpty());
    // The check mark has moved along with the clicks: the last section opened has it, and the
    // overview, where the view began, has lost it.
    EXPECT_TRUE(qobject_cast<QAbstractButton *>(row(*view, SettingsSection::meetings))->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton *>(row(*view, SettingsSection::overview))->isChecked());
}

TEST_F(SettingsWindowTest, TheScratchpadSurvivesSwitchingSections)
{
    const auto view = makeView(arguments());
    view->findChild<ScratchpadTextEditor *>()->setPlainText(QStringLiteral("draft"));
    view->select(SettingsSection::dictation);
    // Leaving the overview takes the editor out of the view, so the draft cannot live in the
    // widget. The view keeps the text and gives it to the editor it makes on return. For the same
    // reason the editor is looked up again after each switch instead of being kept in a variable.
    EXPECT_EQ(view->findChild<ScratchpadTextEditor *>(), nullptr);
    view->select(SettingsSection::overview);
    EXPECT_EQ(view->findChild<ScratchpadTextEditor *>()->toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(view->scratchpad(), QStringLiteral("draft"));
}

TEST_F(SettingsWindowTest, SignInAndSetupDisableTheSidebar)
{
    // Sets everything that could claim the detail area: a sign-in page, a setup that can be
    // finished and a starting section. Sign-in has to win over all of them.
    SettingsView::Arguments signingIn = arguments();
    signingIn.signIn = [] { return new QLabel(QStringLiteral("Sign in")); };
    signingIn.isSettingUp = true;
    signingIn.onFinishSetup = [] {};
    signingIn.initialSection = SettingsSection::dictation;
    const auto view = makeView(std::move(signingIn));
    EXPECT_EQ(view->shownDetail(), Detail::signIn);
    EXPECT_EQ(qobject_cast<QLabel *>(view->detailPage())->text(), QStringLiteral("Sign in"));
    for (SettingsSection section : SettingsSections::allCases)
        EXPECT_FALSE(row(*view, section)->isEnabled());

    // The application's request still selects the section behind the page.
    view->openMeetingNotes();
    EXPECT_EQ(view->section(), SettingsSection::meetings);
    EXPECT_EQ(view->shownDetail(), Detail::signIn);

    // The same setup flag without onFinishSetup: even with an onboarding page supplied, the detail
    // area stays with the section.
    SettingsView::Arguments withoutFinish = arguments();
    withoutFinish.isSettingUp = true;
    withoutFinish.onboarding = [] { return new QLabel(QStringLiteral("Onboarding")); };
    const auto settingUp = makeView(std::move(withoutFinish));
    EXPECT_EQ(settingUp->shownDetail(), Detail::section);
    EXPECT_NE(qobject_cast<OverviewSettings *>(settingUp->detailPage()), nullptr);
    // The setup flag alone locks the sidebar, although an ordinary section page is on show.
    EXPECT_FALSE(row(*settingUp, SettingsSection::overview)->isEnabled());
}

TEST_F(SettingsWindowTest, TheAccountBlockShowsTheAccountAsPlainText)
{
    // White space is trimmed at both ends, line breaks included. A name that is blank after
    // trimming counts as missing and gets the general label.
    EXPECT_EQ(SettingsView::accountDisplayName(QStringLiteral("  Ada Lovelace \n")), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(SettingsView::accountDisplayName(QStringLiteral("   ")), QStringLiteral("Velmora account"));
    EXPECT_EQ(SettingsView::accountDisplayName(std::nullopt), QStringLiteral("Velmora account"));

    SettingsView::Arguments spaces = arguments();
    spaces.accountName = QStringLiteral("   ");
    // Markup in the address would turn bold in a label that detects rich text, so the label must
    // hold it as plain text and show the characters themselves.
    spaces.accountEmail = QStringLiteral("<b>ada</b>@example.com");
    const auto view = makeView(std::move(spaces));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("accountName"))->text(), QStringLiteral("Velmora account"));
    auto *email = view->findChild<QLabel *>(QStringLiteral("accountEmail"));
    EXPECT_EQ(email->text(), QStringLiteral("<b>ada</b>@example.com"));
    EXPECT_EQ(email->textFormat(), Qt::PlainText);
    // A tool tip has no plain text setting of its own and renders what looks like markup, so the
    // address has to be escaped there: "<b>" becomes "&lt;b&gt;". Looking for a part leaves room
    // for other markup around it.
    EXPECT_TRUE(email->toolTip().contains(QStringLiteral("&lt;b&gt;ada&lt;/b&gt;@example.com")));
    button(*view, QStringLiteral("Sign out"))->click();
    EXPECT_EQ(signOuts, 1);

    // An address that is present but empty gets no label instead of a blank one, and without a
    // sign-out hook there is no button that would do nothing.
    SettingsView::Arguments emptyEmail = arguments();
    emptyEmail.accountEmail = QString();
    emptyEmail.onSignOut = {};
    const auto noEmail = makeView(std::move(emptyEmail));
    EXPECT_EQ(noEmail->findChild<QLabel *>(QStringLiteral("accountEmail")), nullptr);
    EXPECT_EQ(button(*noEmail, QStringLiteral("Sign out")), nullptr);

    // With neither a name nor an address there is no name label at all, unlike the blank name
    // above, which falls back to the general label.
    SettingsView::Arguments anonymous = arguments();
    anonymous.accountName.reset();
    anonymous.accountEmail.reset();
    const auto nobody = makeView(std::move(anonymous));
    EXPECT_EQ(nobody->findChild<QLabel *>(QStringLiteral("accountName")), nullptr);
    EXPECT_TRUE(shows(*nobody, QStringLiteral("Your voice stays on this Mac.")));
}

TEST_F(SettingsWindowTest, WithoutMeetingNotesTheSectionAsksToSignIn)
{
    SettingsView::Arguments made = arguments();
    made.hasMeetings = false;
    const auto view = makeView(std::move(made));
    // The section can still be selected without meeting notes. Its detail page is then the
    // placeholder, told apart by its object name.
    view->select(SettingsSection::meetings);
    EXPECT_EQ(view->detailPage()->objectName(), QStringLiteral("meetingsPlaceholder"));
    EXPECT_TRUE(shows(*view->detailPage(), QStringLiteral("Meeting notes")));
    EXPECT_TRUE(shows(*view->detailPage(), SettingsView::meetingsPlaceholderText));
}

TEST_F(SettingsWindowTest, TheStopBannerFollowsTheControllerWithOrWithoutMotion)
{
    // Both passes share one controller. Each ends with the banner withdrawn, so the next view
    // starts with it hidden.
    for (bool reduceMotion : {true, false}) {
        SettingsView::Arguments made = arguments();
        made.reduceMotion = reduceMotion;
        const auto view = makeView(std::move(made));
        auto *banner = view->findChild<QWidget *>(QStringLiteral("stopBanner"));
        EXPECT_FALSE(banner->isVisible());
        dictation.banner = true;
        dictation.publish();
        EXPECT_TRUE(banner->isVisible());
        // With motion the animation must be running right after the publish; with reduced motion
        // the banner is simply there. The duration is the same in both passes, so only the state
        // tells them apart.
        EXPECT_EQ(view->bannerAnimation().state() == QAbstractAnimation::Running, !reduceMotion);
        EXPECT_EQ(view->bannerAnimation().duration(), 200);
        EXPECT_TRUE(shows(*view, SettingsView::bannerText));
        dictation.banner = false;
        dictation.publish();
        // Waits because the banner may stay visible until an animation out has ended.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return !banner->isVisible(); }));
    }
}

TEST_F(SettingsWindowTest, TheMeetingSetupSheetOpensOnceForAnEligibleAccount)
{
    ASSERT_TRUE(settings.meetingSetupNeedsIntroduction());
    {
        // The inner scope destroys the first view before the second is made, so the second can
        // learn of the finished setup only from the store.
        const auto view = makeView(arguments());
        ASSERT_TRUE(view->showingMeetingSetup());
        finishSetupSheet();
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return !view->showingMeetingSetup(); }));
    }
    EXPECT_EQ(settings.meetingSetupSeenVersion(), 1);
    const auto again = makeView(arguments());
    EXPECT_FALSE(again->showingMeetingSetup());

    // A recorded version higher than the 1 that finishing writes must survive: dismissing the
    // sheet below leaves 3 in place. The explicit request opens the sheet even though a version is
    // recorded, and moves the view to the meetings section.
    settings.setMeetingSetupSeenVersion(3);
    again->openMeetingSetup();
    ASSERT_TRUE(again->showingMeetingSetup());
    EXPECT_EQ(again->section(), SettingsSection::meetings);
    again->findChild<QDialog *>(QStringLiteral("meetingSetupSheet"))->reject();
    EXPECT_EQ(settings.meetingSetupSeenVersion(), 3);
}

TEST_F(SettingsWindowTest, AnIneligibleAccountGetsNoSheet)
{
    // With a version recorded no view would open the sheet by itself, so the outcome depends on
    // openMeetingSetup() alone.
    settings.setMeetingSetupSeenVersion(1);
    struct Case {
        const char *name;
        std::function<void(SettingsView::Arguments &)> change;
    };
    const QList<Case> cases{
        {"without meeting notes", [](SettingsView::Arguments &made) { made.hasMeetings = false; }},
        {"without an account id", [](SettingsView::Arguments &made) { made.accountID.reset(); }},
        {"during setup",
         [](SettingsView::Arguments &made) {
             made.isSettingUp = true;
             made.onFinishSetup = [] {};
         }},
        {"after authorization was lost", [this](SettingsView::Arguments &) { authorized = false; }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Restored before the case makes its change, since the last case clears it; the other
        // order would undo that change.
        authorized = true;
        SettingsView::Arguments made = arguments();
        testCase.change(made);
        const auto view = makeView(std::move(made));
        const SettingsSection before = view->section();
        view->openMeetingSetup();
        EXPECT_FALSE(view->showingMeetingSetup());
        // A refused request does nothing at all: it does not even move to the meetings section, as
        // a granted one does.
        EXPECT_EQ(view->section(), before);
    }
}

TEST_F(SettingsWindowTest, DismissingAfterAuthorizationWasLostRecordsNothing)
{
    const auto view = makeView(arguments());
    ASSERT_TRUE(view->showingMeetingSetup());
    // Withdrawn while the sheet is open, so the view has to ask again on dismissal. The version
    // stays at 0 and the introduction is not used up.
    authorized = false;
    view->findChild<QDialog *>(QStringLiteral("meetingSetupSheet"))->reject();
    EXPECT_EQ(settings.meetingSetupSeenVersion(), 0);
}

// The sidebar's rows, "Sign out" and every control of each section's page
// show a focus ring in the light and the dark appearance.
TEST_F(SettingsWindowTest, EveryTabStopOfEverySectionShowsItsFocus)
{
    // Without a recorded version the setup sheet would open over the window and, being window
    // modal, block the controls under test.
    settings.setMeetingSetupSeenVersion(1);
    // Gives the history page an entry, so that it is not checked empty.
    history.append(HistoryEntry::make(QStringLiteral("Delivered words"), QStringLiteral("delivered words"), 2,
                                      QDateTime::currentDateTimeUtc()),
                   1000);
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // The palette and the keyboard setting last for one pass. They are declared before the
        // view, so it is destroyed first and never sees them put back.
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        const auto view = makeView(arguments());
        view->resize(SettingsView::idealSize);
        ASSERT_TRUE(showActive(*view));
        for (SettingsSection section : SettingsSections::allCases) {
            SCOPED_TRACE(SettingsSections::title(section).toStdString());
            view->select(section);
            EXPECT_THAT(controlsWithoutVisibleFocus(*view), ::testing::IsEmpty());
        }
    }
}

// The meeting setup sheet is a titled sheet of the window it opens over.
TEST_F(SettingsWindowTest, TheMeetingSetupSheetIsASheetOfItsWindow)
{
    const auto view = makeView(arguments());
    auto *sheet = view->findChild<QDialog *>(QStringLiteral("meetingSetupSheet"));
    ASSERT_NE(sheet, nullptr);
    // A dialog has a native window only once it has been shown, and the checks of windowHandle()
    // below need one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, vrell::testing::scaledMilliseconds(5000)));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Set up meeting notes"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_NE(sheet->windowHandle(), nullptr);
    // The desktop uses this link between the native windows to keep the sheet with the window it
    // belongs to.
    EXPECT_EQ(sheet->windowHandle()->transientParent(), view->windowHandle());
}

// The settings on a disk that is full: three changes in the window do not
// reach the file, which keeps its old values and no temporary beside it; the
// window's error line says so, once, for as long as no save succeeds. When
// room returns the store writes every change again by itself and the line
// goes.
TEST_F(SettingsWindowTest, AFullDiskIsToldOnceAndTheChangesAreWrittenWhenRoomReturns)
{
    // Declared first so that it is destroyed last, after the settings and the view that use a file
    // on it.
    SmallTmpfs disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    const QString path = disk.filePath(QStringLiteral("defaults.json"));
    // Decodes the file itself. Asking the settings object would return the values it holds in
    // memory, saved or not. An empty result means that the file could not be opened or decoded.
    const auto stored = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? JsonSettingsFormat::decode(file.readAll()) : std::nullopt;
    };
    QSettings fullDomain(path, JsonSettingsFormat::format());
    SettingsStore fullSettings(fullDomain, languageCodes());
    // Written while there is room, so the file exists with a known value that the failed saves
    // must leave alone.
    fullSettings.setHistoryLimit(50);
    ASSERT_FALSE(fullSettings.saveFailed());
    FakeSettingsDictation fullDictation(fullSettings, history);
    SettingsView::Arguments made = arguments();
    // Points the view at the store on the small disk. The history stays in the fixture's own
    // folder, which does not fill up.
    made.dictation = &fullDictation;
    const auto view = makeView(std::move(made));
    qobject_cast<QAbstractButton *>(row(*view, SettingsSection::dictation))->click();
    EXPECT_FALSE(view->showsSaveFailure());

    disk.fill();
    for (const QString &title :
         {QStringLiteral("Hands-free mode"), QStringLiteral("Play a sound when recording starts"),
          QStringLiteral("Spoken punctuation")}) {
        QCheckBox *box = nullptr;
        for (QCheckBox *candidate : view->detailPage()->findChildren<QCheckBox *>())
            if (candidate->text() == title)
                box = candidate;
        ASSERT_NE(box, nullptr) << title.toStdString();
        box->click();
        // Checked straight after each click, so the failure must be known by the time the click
        // returns, and must stay on show through the later ones.
        EXPECT_TRUE(view->showsSaveFailure()) << title.toStdString();
    }
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("saveFailureLine")).size(), 1);
    EXPECT_TRUE(shows(*view, SettingsView::saveFailedText));
    // The changes hold in memory although none was saved, so the window goes on working with what
    // the user chose.
    EXPECT_FALSE(fullSettings.handsFree());
    EXPECT_FALSE(fullSettings.soundCues());
    EXPECT_TRUE(fullSettings.spokenPunctuation());
    const auto before = stored();
    ASSERT_TRUE(before) << "the file still parses";
    EXPECT_EQ(before->value(SettingsKeys::historyLimit), QVariant(qlonglong(50)));
    EXPECT_FALSE(before->contains(SettingsKeys::handsFree));
    // Only the settings file and the file that takes up the space are left.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("defaults.json"), QStringLiteral("filler")}))
        << "no temporary is left behind";

    // Nothing is clicked from here on, so the save that follows can only come from the store's own
    // retry.
    disk.makeRoom();
    ASSERT_TRUE(waitForEvent([&] { return !fullSettings.saveFailed(); }));
    EXPECT_FALSE(view->showsSaveFailure());
    const auto after = stored();
    ASSERT_TRUE(after);
    // All three changes arrive, not just the last one, and the limit saved before the disk filled
    // up is still there.
    EXPECT_EQ(after->value(SettingsKeys::handsFree), QVariant(false));
    EXPECT_EQ(after->value(SettingsKeys::soundCues), QVariant(false));
    EXPECT_EQ(after->value(SettingsKeys::spokenPunctuation), QVariant(true));
    EXPECT_EQ(after->value(SettingsKeys::historyLimit), QVariant(qlonglong(50)));
}

} // namespace
} // namespace vrell::testing
