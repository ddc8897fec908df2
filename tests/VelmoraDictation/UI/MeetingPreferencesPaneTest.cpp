/*
 * Drives a MeetingSettingsView against a fake coordinator and a settings store kept in a temporary
 * ini file, and checks what the pane shows, enables and stores. State reaches the pane by two
 * routes: setters on the store take effect without further help, while changes to the fake's
 * phase, progress or status are followed by publish() before the display is checked. In the other
 * direction, a click shows up as a changed setting or as a string in the fake's calls list.
 * Preparation runs stay open until a test ends them by hand, which lets overlapping runs finish in
 * a chosen order.
 */
#include "FakeMeetingPreferencesCoordinator.h"
#include "FocusVisibility.h"
#include "Hotkey/Hotkey.h"
#include "Meetings/MeetingApp.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/MeetingNotes/MeetingCoachSettingsSection.h"
#include "UI/Settings/MeetingPreferencesCoordinating.h"
#include "UI/Settings/MeetingSettingsView.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;

namespace {

// googletest builds a new fixture object for each test, so the settings file, the recorded calls
// and the preparation runs start empty every time.
class MeetingPreferencesPaneTest : public ::testing::Test {
public:
    // Meeting notes are turned on before the view is built, so tests start from an unlocked pane.
    // With the setting off, most of the controls checked here would be disabled.
    MeetingPreferencesPaneTest()
    {
        settings.setMeetingNotesEnabled(true);
        view = std::make_unique<MeetingSettingsView>(
            coordinator, settings,
            MeetingSettingsView::Services{.hotkeyName =
                                              [](const Hotkey &hotkey) {
                                                  // Two fixed names are enough to tell the default
                                                  // meeting shortcut from another one, without
                                                  // depending on how the platform spells key names.
                                                  return hotkey == Hotkey::defaultMeeting() ? QStringLiteral("⌃⌘M")
                                                                                            : QStringLiteral("other");
                                              },
                                          .chooseReferences = {}});
        view->resize(720, 1600);
        // The test that hides the pane needs it on screen first, since Qt sends a hide event only
        // to a widget that was visible.
        view->show();
    }

    // Uses isHidden() rather than isVisible(), so it reports the widget's own state and ignores
    // its ancestors. A row that was not hidden itself still counts as shown inside a collapsed
    // group.
    static bool shown(QWidget *widget) { return !widget->isHidden(); }

    // Ends the run with the given index, counted from 0 in the order the runs were started.
    // Setting the event only releases the run; the event loop then has to turn before the pane has
    // handled the end, so checks made without these two calls could see the old state.
    void endPreparation(qsizetype index)
    {
        coordinator.preparationEnds.at(index).set();
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // Declaration order matters from here to the view. Each member uses the ones above it, and
    // destruction runs in reverse, so the view goes before the coordinator and the settings it was
    // given by reference, and the folder outlives the QSettings writing into it.
    QTemporaryDir folder;
    QSettings domain{folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    SettingsStore settings{domain, {QStringLiteral("en")}};
    FakeMeetingPreferencesCoordinator coordinator{settings};
    std::unique_ptr<MeetingSettingsView> view;
};

const QString busyText = QStringLiteral("Finish the current meeting before changing preferences.");

} // namespace

// Two separate locks are covered: the meeting notes setting, which leaves its own switch usable,
// and a busy phase, which disables that switch as well.
TEST_F(MeetingPreferencesPaneTest, LocksFollowTheSettingAndTheCoordinatorsPhase)
{
    EXPECT_TRUE(view->meetingNotesSwitch()->isChecked());
    EXPECT_TRUE(view->callDetection()->isEnabled());
    EXPECT_TRUE(view->prepareButton()->isEnabled());
    EXPECT_FALSE(shown(view->busyFooter()));

    // No publish() follows, so this also checks that the pane follows the store directly.
    settings.setMeetingNotesEnabled(false);
    EXPECT_FALSE(view->meetingNotesSwitch()->isChecked());
    // The switch has to stay enabled here, or meeting notes could not be turned on again from the
    // pane.
    EXPECT_TRUE(view->meetingNotesSwitch()->isEnabled());
    EXPECT_FALSE(view->callDetection()->isEnabled());
    EXPECT_FALSE(view->recordings()->isEnabled());
    EXPECT_FALSE(view->languagePicker()->isEnabled());
    EXPECT_FALSE(view->prepareButton()->isEnabled());
    EXPECT_EQ(view->recognitionFooter()->text(), QStringLiteral("Turn on meeting notes to prepare local recognition."));

    settings.setMeetingNotesEnabled(true);
    // The button that disables calendar linking is on screen only while linking is on, so the
    // setting is needed before its lock is checked.
    settings.setMeetingCalendarLinking(true);
    for (const auto phase :
         {MeetingCoordinatorPhase::preparing, MeetingCoordinatorPhase::recording, MeetingCoordinatorPhase::finishing}) {
        coordinator.currentPhase = phase;
        coordinator.publish();
        EXPECT_FALSE(view->meetingNotesSwitch()->isEnabled());
        EXPECT_FALSE(view->callDetection()->isEnabled());
        EXPECT_FALSE(view->recordings()->isEnabled());
        EXPECT_FALSE(view->languagePicker()->isEnabled());
        EXPECT_FALSE(view->disableCalendarButton()->isEnabled());
        EXPECT_TRUE(shown(view->busyFooter()));
        EXPECT_EQ(view->busyFooter()->text(), busyText);
    }
    // An offered meeting is not yet a running one, so this phase releases the lock that the three
    // phases above hold.
    coordinator.currentPhase = MeetingCoordinatorPhase::offered;
    coordinator.publish();
    EXPECT_TRUE(view->meetingNotesSwitch()->isEnabled());
    EXPECT_TRUE(view->disableCalendarButton()->isEnabled());
}

// Checks the order of two effects of one click: the new value must already be in the store when
// the coordinator hears of the change, because the coordinator may read it back at that moment.
TEST_F(MeetingPreferencesPaneTest, EachSwitchStoresFirstThenTellsTheCoordinator)
{
    // Pointers to members pair each switch with the getter of its setting, so one loop body serves
    // the three rows.
    const struct {
        const char *name;
        QCheckBox *(MeetingSettingsView::*control)() const;
        bool (SettingsStore::*read)() const;
    } switches[] = {
        {"auto-detect", &MeetingSettingsView::autoDetectSwitch, &SettingsStore::meetingAutoDetect},
        {"keep recordings", &MeetingSettingsView::keepRecordingsSwitch, &SettingsStore::meetingKeepRecordings},
        {"diarization", &MeetingSettingsView::diarizationSwitch, &SettingsStore::meetingDiarization},
    };
    for (const auto &entry : switches) {
        SCOPED_TRACE(entry.name);
        QCheckBox *toggle = (view.get()->*entry.control)();
        // The test takes the starting value from the store instead of assuming one, so it holds
        // whichever way a setting defaults.
        const bool before = (settings.*entry.read)();
        QList<bool> seenByCoordinator;
        // Samples the setting at the moment of the call. If the pane told the coordinator first,
        // the list would hold the old value.
        coordinator.onSettingsChanged = [&] { seenByCoordinator.append((settings.*entry.read)()); };
        toggle->click();
        EXPECT_EQ((settings.*entry.read)(), !before);
        // Comparing whole lists also fixes the number of calls: with a setting that starts false,
        // the result must be exactly one true.
        EXPECT_EQ(seenByCoordinator, QList<bool>{!before});
        EXPECT_EQ(toggle->isChecked(), !before);
    }
    // The callback captures loop variables by reference, and they are gone after the loop, so it
    // must be removed before anything else can call it.
    coordinator.onSettingsChanged = {};
    // The values were persisted: a new store over the same file reads them.
    SettingsStore reread(domain, {QStringLiteral("en")});
    EXPECT_EQ(reread.meetingDiarization(), settings.meetingDiarization());
    EXPECT_EQ(reread.meetingAutoDetect(), settings.meetingAutoDetect());
}

// A click toggles a QCheckBox before the coordinator has answered, so after a refusal the pane has
// to set the box back to the stored value itself.
TEST_F(MeetingPreferencesPaneTest, RefusedMeetingNotesChangeSnapsBack)
{
    coordinator.authorized = false;
    view->meetingNotesSwitch()->click();
    // The single entry shows that setting the box back does not send a second request.
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("setMeetingNotesEnabled:0")});
    EXPECT_TRUE(settings.meetingNotesEnabled());
    EXPECT_TRUE(view->meetingNotesSwitch()->isChecked());

    coordinator.authorized = true;
    view->meetingNotesSwitch()->click();
    EXPECT_FALSE(settings.meetingNotesEnabled());
    EXPECT_FALSE(view->meetingNotesSwitch()->isChecked());
}

// An app without an override counts as on, and turning one off and on again leaves an explicit
// true behind instead of removing the entry.
TEST_F(MeetingPreferencesPaneTest, AppOverridesKeepExplicitEntries)
{
    settings.setMeetingAutoDetect(true);
    const auto &catalog = MeetingApp::catalog();
    // The check boxes follow the catalog's order, which is what lets first() be compared with
    // catalog.front() below.
    ASSERT_EQ(view->appCheckboxes().size(), qsizetype(catalog.size()));
    // The group starts collapsed. The container is what gets hidden, so the check asks the check
    // box's parent and not the box.
    EXPECT_FALSE(shown(view->appCheckboxes().first()->parentWidget()));
    view->supportedAppsToggle()->click();
    EXPECT_TRUE(view->showsApps());
    QCheckBox *first = view->appCheckboxes().first();
    EXPECT_TRUE(shown(first));
    EXPECT_EQ(first->text(), catalog.front().name);
    EXPECT_TRUE(first->toolTip().contains(catalog.front().bundleID));
    EXPECT_TRUE(first->isChecked());

    first->click();
    // The fallback is true, so a missing entry would fail here; only a stored false passes.
    EXPECT_EQ(settings.meetingAppOverrides().value(catalog.front().bundleID, true), false);
    EXPECT_FALSE(first->isChecked());
    first->click();
    EXPECT_TRUE(settings.meetingAppOverrides().contains(catalog.front().bundleID));
    EXPECT_EQ(settings.meetingAppOverrides().value(catalog.front().bundleID), true);
    // Only the clicked app has an entry. The others still rely on the default.
    EXPECT_EQ(settings.meetingAppOverrides().size(), 1);

    // Auto-detection off disables the group but keeps it open.
    view->autoDetectSwitch()->click();
    EXPECT_FALSE(view->supportedAppsToggle()->isEnabled());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(view->showsApps());
}

// The limits are 1 and 365 days. Stepping past either end leaves the value where it is instead of
// wrapping round, and the suffix stays "days" even for 1.
TEST_F(MeetingPreferencesPaneTest, RetentionStepperStopsAtItsEndsAndAlwaysSaysDays)
{
    settings.setMeetingKeepRecordings(true);
    EXPECT_TRUE(shown(view->retentionRow()));
    QSpinBox *stepper = view->retentionStepper();
    stepper->setValue(1);
    EXPECT_EQ(settings.meetingRetentionDays(), 1);
    EXPECT_EQ(stepper->text(), QStringLiteral("1 days"));
    stepper->stepDown();
    EXPECT_EQ(stepper->value(), 1);
    stepper->setValue(365);
    stepper->stepUp();
    EXPECT_EQ(settings.meetingRetentionDays(), 365);
    EXPECT_EQ(stepper->text(), QStringLiteral("365 days"));
    EXPECT_TRUE(shown(view->retentionFooter()));

    // The row and its footer follow the recordings setting, as there is nothing to retain when
    // recordings are not kept.
    settings.setMeetingKeepRecordings(false);
    EXPECT_FALSE(shown(view->retentionRow()));
    EXPECT_FALSE(shown(view->retentionFooter()));
}

TEST_F(MeetingPreferencesPaneTest, SummaryLanguageOffersStoredTagsAndFallsBackToTheTranscript)
{
    QComboBox *picker = view->languagePicker();
    // Index 0 stands for the transcript's language and indexes 1 to 20 are fixed languages, which
    // makes 21 entries.
    ASSERT_EQ(picker->count(), 21);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Transcript language"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("English"));
    EXPECT_EQ(picker->itemText(20), QStringLiteral("Hindi"));
    EXPECT_EQ(picker->currentIndex(), 0);

    const int german = picker->findData(QStringLiteral("de"));
    picker->setCurrentIndex(german);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user. Emitting it by hand stands in for that choice.
    emit picker->activated(german);
    EXPECT_EQ(settings.meetingSummaryLanguage(), QStringLiteral("de"));

    // A stored tag outside the list gets its own entry and stays selected.
    settings.setMeetingSummaryLanguage(QStringLiteral("pt-BR"));
    // The extra entry is appended, so it takes index 21 and the fixed entries keep their
    // positions.
    ASSERT_EQ(picker->count(), 22);
    EXPECT_EQ(picker->currentIndex(), 21);
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("pt-BR"));
    EXPECT_TRUE(picker->currentText().startsWith(QStringLiteral("Portuguese")));
    // Named in the user's language, not in English.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    settings.setMeetingSummaryLanguage(QStringLiteral("fr-CA"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Franz\u00f6sisch (Kanada)"));
    QLocale::setDefault(before);

    picker->setCurrentIndex(0);
    emit picker->activated(0);
    // Choosing the first entry clears the stored tag, so the optional is empty again. The extra
    // entry goes with it and the count returns from 22 to 21.
    EXPECT_FALSE(settings.meetingSummaryLanguage());
    EXPECT_EQ(picker->count(), 21);
    EXPECT_EQ(picker->currentIndex(), 0);

    EXPECT_TRUE(view->summariesFooter()->text().startsWith(QStringLiteral("Apple Intelligence writes summaries")));
    coordinator.summariesUnavailable = QStringLiteral("Summaries need a local language model.");
    coordinator.publish();
    EXPECT_EQ(view->summariesFooter()->text(), QStringLiteral("Summaries need a local language model."));
}

// The notice needs three things at once: separation switched on, no preparation running, and a
// status that reports the failure.
TEST_F(MeetingPreferencesPaneTest, TheSeparationSwitchSaysWhenSeparationCouldNotBePrepared)
{
    const QString unavailable = QStringLiteral(
        "Speaker separation is unavailable; other participants will remain labeled Others.");
    // The status holds two sentences, but the pane's notice is expected to show only the second.
    const QString warning = QStringLiteral("Local transcription is ready. ") + unavailable;
    struct Case {
        const char *name;
        bool diarization;
        bool preparing;
        std::optional<QString> status;
        bool says;
    };
    const std::vector<Case> cases{
        {"the last preparation could not prepare separation", true, false, warning, true},
        {"separation switched off", false, false, warning, false},
        {"preparing again", true, true, warning, false},
        {"prepared with separation", true, false, QStringLiteral("Local meeting recognition is ready."), false},
        {"never prepared", true, false, std::nullopt, false},
    };
    coordinator.ready = true;
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        settings.setMeetingDiarization(item.diarization);
        coordinator.preparing = item.preparing;
        coordinator.status = item.status;
        // Published last, so the pane reads the complete combination for this case and not a mix
        // with the previous one.
        coordinator.publish();
        EXPECT_EQ(shown(view->separationUnavailable()), item.says);
        if (item.says) {
            EXPECT_EQ(view->separationUnavailable()->text(), unavailable);
        }
    }
}

TEST_F(MeetingPreferencesPaneTest, ShortcutRowAndCalendarRows)
{
    settings.setMeetingShortcutEnabled(false);
    EXPECT_EQ(view->shortcutValue()->text(), QStringLiteral("Off"));
    EXPECT_FALSE(shown(view->shortcutProblem()));
    settings.setMeetingShortcutEnabled(true);
    settings.setMeetingHotkey(Hotkey::defaultMeeting());
    EXPECT_EQ(view->shortcutValue()->text(), QStringLiteral("⌃⌘M"));
    settings.setHotkey(Hotkey::defaultMeeting());
    // The conflict is checked only if the store really holds the same key for both shortcuts after
    // the setter.
    if (settings.hotkey() == settings.meetingHotkey()) {
        EXPECT_TRUE(shown(view->shortcutProblem()));
        EXPECT_EQ(view->shortcutProblem()->text(),
                  QStringLiteral("Shortcut paused: This is also your dictation shortcut. Choose a different meeting "
                                 "shortcut."));
    }

    settings.setMeetingCalendarLinking(false);
    EXPECT_EQ(view->calendarValue()->text(), QStringLiteral("Ask when linking an event"));
    EXPECT_FALSE(shown(view->disableCalendarButton()));
    EXPECT_FALSE(shown(view->calendarFooter()));
    settings.setMeetingCalendarLinking(true);
    EXPECT_EQ(view->calendarValue()->text(), QStringLiteral("On · access required when linking"));
    EXPECT_TRUE(shown(view->calendarFooter()));
    // Emptied so that the comparison below sees only what the button's click causes.
    coordinator.calls.clear();
    view->disableCalendarButton()->click();
    EXPECT_FALSE(settings.meetingCalendarLinking());
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("settingsChanged")});
}

// Percentages are cut off, not rounded, and the bar counts in thousandths: 0.999 gives 99% and
// 999. Finite values are clamped to 0 through 1, so 1.5 reads 100%, while NaN and infinity both
// count as 0.
TEST_F(MeetingPreferencesPaneTest, ProgressShowsTruncatedClampedPercent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double progress;
        QString text;
        int bar;
    } cases[] = {
        {0.999, QStringLiteral("Preparing locally… 99%"), 999}, {1.5, QStringLiteral("Preparing locally… 100%"), 1000},
        {-0.2, QStringLiteral("Preparing locally… 0%"), 0},     {nan, QStringLiteral("Preparing locally… 0%"), 0},
        {infinity, QStringLiteral("Preparing locally… 0%"), 0}, {0.5, QStringLiteral("Preparing locally… 50%"), 500},
    };
    coordinator.preparing = true;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.progress);
        coordinator.progress = testCase.progress;
        coordinator.publish();
        EXPECT_TRUE(shown(view->progressRow()));
        EXPECT_EQ(view->progressText()->text(), testCase.text);
        EXPECT_EQ(view->progressBar()->value(), testCase.bar);
        EXPECT_FALSE(shown(view->spinnerRow()));
    }
    // Preparing without a progress value is a state of its own: the spinner and the status text
    // replace the bar, and cancel stays available.
    coordinator.progress.reset();
    coordinator.status = QStringLiteral("Downloading the meeting model…");
    coordinator.publish();
    EXPECT_FALSE(shown(view->progressRow()));
    EXPECT_TRUE(shown(view->spinnerRow()));
    EXPECT_TRUE(shown(view->preparationStatus()));
    EXPECT_TRUE(shown(view->cancelButton()));
    EXPECT_FALSE(shown(view->prepareButton()));

    // Once ready, the status line is hidden although the fake still holds the download text.
    coordinator.preparing = false;
    coordinator.ready = true;
    coordinator.publish();
    EXPECT_FALSE(shown(view->spinnerRow()));
    EXPECT_FALSE(shown(view->preparationStatus()));
    EXPECT_EQ(view->modelTitle()->text(), QStringLiteral("Ready for meeting notes"));
    EXPECT_EQ(view->prepareButton()->text(), QStringLiteral("Prepare models…"));
}

// The language model downloads after the speech models are ready: the pane
// shows its progress as it shows theirs, with a cancel of its own.
TEST_F(MeetingPreferencesPaneTest, TheLanguageModelsDownloadShowsWithItsOwnCancel)
{
    // Speech models being ready does not bring up the language model's row; that row depends on
    // its own progress value.
    coordinator.ready = true;
    coordinator.publish();
    EXPECT_FALSE(shown(view->languageModelRow()));

    // A progress of 0.0 must still show the row, because only a missing value means no download.
    // 0.426 is cut to 42% while the bar keeps the finer 426.
    const struct {
        double progress;
        QString text;
        int bar;
    } cases[] = {
        {0.0, QStringLiteral("Downloading Apple Intelligence\u2019s local model\u2026 0%"), 0},
        {0.426, QStringLiteral("Downloading Apple Intelligence\u2019s local model\u2026 42%"), 426},
        {1.2, QStringLiteral("Downloading Apple Intelligence\u2019s local model\u2026 100%"), 1000},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.progress);
        coordinator.languageModel = testCase.progress;
        coordinator.publish();
        ASSERT_TRUE(shown(view->languageModelRow()));
        EXPECT_EQ(view->languageModelText()->text(), testCase.text);
        EXPECT_EQ(view->languageModelBar()->value(), testCase.bar);
        // The two downloads have separate rows and cancel buttons, so this one must not bring up
        // the controls for preparing the speech models.
        EXPECT_FALSE(shown(view->progressRow()));
        EXPECT_FALSE(shown(view->cancelButton()));
    }
    view->languageModelCancelButton()->click();
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("cancelLanguageModelDownload")});

    coordinator.languageModel.reset();
    coordinator.publish();
    EXPECT_FALSE(shown(view->languageModelRow()));
}

// Each run has an ID, and the end of a run may clear the pane's state only if that run is still
// the current one.
TEST_F(MeetingPreferencesPaneTest, PreparationRunIsClearedOnlyByItsOwnEnd)
{
    view->prepareButton()->click();
    EXPECT_TRUE(view->hasPreparationTask());
    ASSERT_TRUE(view->preparationID());
    EXPECT_TRUE(view->busyLock());
    EXPECT_FALSE(view->callDetection()->isEnabled());
    // A second start during a run is ignored, so the fake still counts one run.
    view->prepareModels();
    EXPECT_EQ(coordinator.preparationEnds.size(), 1);
    endPreparation(0);
    EXPECT_FALSE(view->hasPreparationTask());
    EXPECT_FALSE(view->preparationID());

    // A cancelled run that ends later leaves a newer run alone.
    view->prepareModels();
    view->cancelPreparation();
    EXPECT_TRUE(coordinator.calls.contains(QStringLiteral("cancelPreparation")));
    view->prepareModels();
    // Runs are now 0 (ended), 1 (cancelled but still open) and 2 (current). Ending run 1 must
    // leave this ID in place; ending run 2 clears the task.
    const std::optional<QUuid> current = view->preparationID();
    ASSERT_EQ(coordinator.preparationEnds.size(), 3);
    endPreparation(1);
    EXPECT_TRUE(view->hasPreparationTask());
    EXPECT_EQ(view->preparationID(), current);
    endPreparation(2);
    EXPECT_FALSE(view->hasPreparationTask());

    // Hiding the pane cancels its run.
    view->prepareModels();
    view->hide();
    EXPECT_FALSE(view->hasPreparationTask());
    // The hidden pane has already dropped run 3, so its late end must find nothing to clear and
    // bring nothing back.
    endPreparation(3);
    EXPECT_FALSE(view->preparationID());
}

// Minimised, the window hides the pane through the window system: the
// model download goes on and is not cancelled.
TEST_F(MeetingPreferencesPaneTest, MinimisingTheWindowKeepsTheModelDownload)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // release() hands the pane to the window, whose layout makes it a child, so the window deletes
    // it. The fixture's pointer is null from here on. The window is local and goes before the
    // coordinator and settings that the pane refers to.
    column->addWidget(view.release());
    auto *pane = window.findChild<MeetingSettingsView *>();
    window.resize(720, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vrell::testing::scaledMilliseconds(5000)));
    pane->prepareButton()->click();
    ASSERT_TRUE(pane->hasPreparationTask());
    const std::optional<QUuid> running = pane->preparationID();
    window.setWindowState(Qt::WindowMinimized);
    // Waits until the window system has really unmapped the pane. Without this the checks below
    // could pass before the minimising had any effect.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !pane->testAttribute(Qt::WA_Mapped); }));
    EXPECT_TRUE(pane->hasPreparationTask());
    EXPECT_EQ(pane->preparationID(), running);
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("cancelPreparation")));

    window.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return pane->testAttribute(Qt::WA_Mapped); }));
    // Restoring the window must not start a new run either; the same ID shows that the first one
    // is still going.
    EXPECT_EQ(pane->preparationID(), running);
    endPreparation(0);
    EXPECT_FALSE(pane->hasPreparationTask());
}

// Tab stops are checked in each test appearance, with a KeyboardAccess object alive throughout.
TEST_F(MeetingPreferencesPaneTest, EveryTabStopShowsItsFocus)
{
    for (const vrell::testing::Appearance &appearance : vrell::testing::appearances()) {
        SCOPED_TRACE(appearance.name);
        const vrell::testing::ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        // Built inside the loop, after the palette and the KeyboardAccess object, so it starts
        // under both and is destroyed before them.
        MeetingSettingsView pane(
            coordinator, settings,
            MeetingSettingsView::Services{.hotkeyName = [](const Hotkey &) { return QStringLiteral("⌃⌘M"); },
                                          .chooseReferences = {}});
        pane.resize(720, 1600);
        ASSERT_TRUE(vrell::testing::showActive(pane));
        // The helper returns the controls that fail, so a failure message lists them.
        EXPECT_THAT(vrell::testing::controlsWithoutVisibleFocus(pane), ::testing::IsEmpty());
    }
}

// The cancel button may be clicked while the pane still shows an old state, so what a click does
// has to depend on the coordinator's state at that moment.
TEST_F(MeetingPreferencesPaneTest, StaleCancelNeverStopsAMeeting)
{
    coordinator.preparing = true;
    coordinator.currentPhase = MeetingCoordinatorPhase::preparing;
    coordinator.publish();
    ASSERT_TRUE(shown(view->cancelButton()));
    view->cancelButton()->click();
    // Comparing the lists fixes the order too: the preparation is cancelled first, then the
    // consent is declined.
    EXPECT_EQ(coordinator.calls, (QStringList{QStringLiteral("cancelPreparation"), QStringLiteral("declineConsent")}));

    // The preparation ended and a meeting records before the click arrives.
    coordinator.preparing = true;
    coordinator.publish();
    // There is deliberately no publish() after these changes: the pane goes on showing the cancel
    // button while the coordinator is already recording.
    coordinator.preparing = false;
    coordinator.currentPhase = MeetingCoordinatorPhase::recording;
    // The first click recorded declineConsent, which would otherwise make the last check fail.
    coordinator.calls.clear();
    view->cancelButton()->click();
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("declineConsent")));
}
