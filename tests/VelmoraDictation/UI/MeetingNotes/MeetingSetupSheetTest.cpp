/*
 * Drives the meeting setup sheet by its own buttons and switch and checks what it shows, what it
 * stores and what it asks of the coordinator. Behind the sheet stand a fake coordinator, fake
 * permission access and temporary settings, so a test decides every answer. A test normally
 * arranges these first, because the first call of sheet() builds the view from them. Later changes
 * to the coordinator are announced with publish(), while changed permissions are picked up by a
 * refresh or by the sheet's own timer. Finishing only raises a counter, which lets a test tell a
 * completed click from a refused one.
 */
#include "FakeMeetingNotesCoordinator.h"
#include "FocusVisibility.h"
#include "MeetingSetupDoubles.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/MeetingNotes/MeetingSetupView.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeMeetingNotesCoordinator;
using testing::FakeSetupAccess;
using testing::TemporarySettings;
using P = MeetingSetupPermission;

// Holds the fakes and the one sheet a test works on. The sheet is declared last and so destroyed
// first, while the fakes and the members its callbacks read still exist.
class MeetingSetupSheetTest : public ::testing::Test {
protected:
    // Builds the sheet on the first call and returns the same one afterwards. Anything set on the
    // fakes before that call is the sheet's starting state; anything set later needs a publish, a
    // refresh or a click to show.
    MeetingSetupView &sheet()
    {
        if (!m_sheet) {
            // The callbacks capture the fixture rather than a value, so a test can change
            // languageModelUnavailable or authorized after the sheet exists and the next call sees
            // it.
            MeetingSetupServices services{
                desktop.access(),
                [this] { return languageModelUnavailable; },
            };
            m_sheet = std::make_unique<MeetingSetupView>(
                coordinator, settings.store, [this] { return authorized; }, [this] { ++finished; }, services);
            // Shown at once because the sheet's permission timer depends on it: hiding the sheet
            // stops the timer and showing it starts it again.
            m_sheet->show();
        }
        return *m_sheet;
    }

    // Announces the coordinator's current state. The zero wait then runs the pending events, so an
    // update that was queued rather than applied directly is in place before the next expectation.
    void publish()
    {
        coordinator.publish();
        QTest::qWait(0);
    }

    // Asks whether the widget would be visible if the sheet were, so the answer depends on what
    // the sheet itself hid or showed and not on the state of the window.
    bool shows(QWidget *widget) { return widget->isVisibleTo(&sheet()); }

    TemporarySettings settings;
    FakeSetupAccess desktop;
    FakeMeetingNotesCoordinator coordinator;
    // Empty means the language model is available; a text is the reason why not, which the sheet
    // shows word for word.
    std::optional<QString> languageModelUnavailable;
    bool authorized = true;
    // Counts the finish callback. Not now and the done button both raise it, so the stored
    // versions are needed to tell them apart.
    int finished = 0;
    std::unique_ptr<MeetingSetupView> m_sheet;
};

// With meeting notes off the sheet can still be left, but leaving it counts as seen and not as
// completed.
TEST_F(MeetingSetupSheetTest, MeetingNotesOffDisablesEveryRequestAndFinishesForLater)
{
    settings.store.setMeetingNotesEnabled(false);
    for (const P permission : MeetingSetupPermissions::all)
        EXPECT_FALSE(sheet().permissionButton(permission)->isEnabled());
    // Not ready, so that the disabled prepare button cannot be put down to a model that is already
    // there.
    coordinator.ready = false;
    publish();
    EXPECT_FALSE(sheet().prepareButton()->isEnabled());
    EXPECT_FALSE(sheet().enableSwitch()->isChecked());
    EXPECT_EQ(sheet().doneButton()->text(), QStringLiteral("Finish later"));

    sheet().doneButton()->click();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(settings.store.meetingSetupSeenVersion(), 1);
    EXPECT_EQ(settings.store.meetingSetupCompletedVersion(), 0);
}

// Enabled notes, a prepared model and a granted microphone are enough for readiness, and only then
// does the done button store the completed version as well as the seen one.
TEST_F(MeetingSetupSheetTest, ReadyWhenEnabledPreparedAndHeard)
{
    desktop.statuses[P::microphone] = PermissionStatus::Granted;
    // Denied on purpose: a refused calendar must not keep the sheet from being ready.
    desktop.statuses[P::calendar] = PermissionStatus::Denied;
    coordinator.ready = true;
    EXPECT_TRUE(sheet().isReady());
    EXPECT_EQ(sheet().doneButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(shows(sheet().permissionReady(P::microphone)));
    EXPECT_TRUE(shows(sheet().recognitionReady()));
    EXPECT_EQ(sheet().recognitionDetail()->text(), QStringLiteral("Ready on this Mac."));

    sheet().doneButton()->click();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(settings.store.meetingSetupSeenVersion(), 1);
    EXPECT_EQ(settings.store.meetingSetupCompletedVersion(), 1);
}

// Walks every permission through a table of statuses on one and the same sheet, so each case also
// checks that the row leaves the look of the case before it.
TEST_F(MeetingSetupSheetTest, EachRowShowsItsStatus)
{
    // Two expectations per case, because linking matters to the calendar row alone. A text of
    // "Ready" stands for the ready mark in place of the button; any other text is the button's
    // label.
    struct Case {
        PermissionStatus status;
        bool linking;
        QString calendar;
        QString others;
        bool enabled;
    };
    const QString ready = QStringLiteral("Ready");
    for (const Case &row : {
             // Granted is not enough for the calendar: with linking off its row offers "Use
             // Calendar" while the other rows are ready. Unsupported keeps the "Allow" label but
             // disables the button.
             Case{PermissionStatus::Granted, true, ready, ready, true},
             Case{PermissionStatus::Granted, false, QStringLiteral("Use Calendar"), ready, true},
             Case{PermissionStatus::Denied, false, QStringLiteral("Open Settings"), QStringLiteral("Open Settings"),
                  true},
             Case{PermissionStatus::NotDetermined, true, QStringLiteral("Allow"), QStringLiteral("Allow"), true},
             Case{PermissionStatus::Unsupported, true, QStringLiteral("Allow"), QStringLiteral("Allow"), false},
         }) {
        SCOPED_TRACE(PermissionStatuses::rawValue(row.status).toStdString() + (row.linking ? " linked" : ""));
        for (const P permission : MeetingSetupPermissions::all)
            desktop.statuses[permission] = row.status;
        settings.store.setMeetingCalendarLinking(row.linking);
        // Reads the changed statuses immediately, so the cases need not wait for the timer.
        sheet().access().refreshPermissions();
        for (const P permission : MeetingSetupPermissions::all) {
            const QString expected = permission == P::calendar ? row.calendar : row.others;
            // The ready mark and the button exclude each other, so a ready row must also have
            // hidden its button.
            if (expected == ready) {
                EXPECT_TRUE(shows(sheet().permissionReady(permission)));
                EXPECT_FALSE(shows(sheet().permissionButton(permission)));
            } else {
                EXPECT_FALSE(shows(sheet().permissionReady(permission)));
                EXPECT_EQ(sheet().permissionButton(permission)->text(), expected);
                EXPECT_EQ(sheet().permissionButton(permission)->isEnabled(), row.enabled);
            }
        }
    }
}

// Once the system has granted access, only the app's own setting is missing, so the click stores
// it and asks for nothing.
TEST_F(MeetingSetupSheetTest, UseCalendarTurnsLinkingOnWithoutAPrompt)
{
    desktop.statuses[P::calendar] = PermissionStatus::Granted;
    // Confirms the starting point, linking still off, without which the click would test something
    // else.
    ASSERT_EQ(sheet().permissionButton(P::calendar)->text(), QStringLiteral("Use Calendar"));
    sheet().permissionButton(P::calendar)->click();
    EXPECT_TRUE(settings.store.meetingCalendarLinking());
    // A permission request would wait here for its answer; an empty list shows that none was made.
    EXPECT_TRUE(desktop.pending.empty());
    EXPECT_TRUE(shows(sheet().permissionReady(P::calendar)));
}

// While one permission request waits for its answer, nothing else on the sheet may start or
// finish, except leaving through Not now.
TEST_F(MeetingSetupSheetTest, ARequestInFlightHoldsEverythingButNotNow)
{
    // A missing recognition model and an unavailable language model both give their buttons a
    // reason to be used, so that finding them disabled below points to the pending request.
    coordinator.ready = false;
    languageModelUnavailable = QStringLiteral("Apple Intelligence is currently unavailable; transcript and export "
                                              "still work.");
    // The fake keeps the request pending until answer() is called, which holds the sheet in its
    // waiting state for the checks that follow.
    sheet().permissionButton(P::reminders)->click();
    ASSERT_EQ(desktop.pending.size(), 1u);
    EXPECT_TRUE(shows(sheet().permissionSpinner(P::reminders)));
    EXPECT_FALSE(shows(sheet().permissionButton(P::reminders)));
    EXPECT_FALSE(sheet().enableSwitch()->isEnabled());
    // Reminders is left out because its button has been replaced by the spinner.
    for (const P permission : {P::microphone, P::calendar})
        EXPECT_FALSE(sheet().permissionButton(permission)->isEnabled());
    EXPECT_FALSE(sheet().prepareButton()->isEnabled());
    EXPECT_FALSE(sheet().openSystemSettingsButton()->isEnabled());
    EXPECT_FALSE(sheet().doneButton()->isEnabled());
    EXPECT_TRUE(sheet().notNowButton()->isEnabled());

    // Refused in the prompt: the row offers the settings at once, with the reason below.
    desktop.answer(false);
    EXPECT_EQ(sheet().permissionButton(P::reminders)->text(), QStringLiteral("Open Settings"));
    EXPECT_TRUE(shows(sheet().messageLabel()));
    EXPECT_EQ(sheet().messageLabel()->text(),
              QStringLiteral("Reminders access was not allowed. You can change it later in System Settings."));
    EXPECT_TRUE(sheet().doneButton()->isEnabled());
}

// Not now finishes the sheet without completing the setup, whatever was stored before.
TEST_F(MeetingSetupSheetTest, NotNowRecordsOnlyThatTheSetupWasSeen)
{
    // The seen version is only ever raised: 0 becomes 1, but 3, stored by a later setup, stays 3
    // instead of falling back to 1.
    for (const auto &[before, after] : {std::pair{0, 1}, std::pair{3, 3}}) {
        settings.store.setMeetingSetupSeenVersion(before);
        sheet().notNowButton()->click();
        EXPECT_EQ(settings.store.meetingSetupSeenVersion(), after);
        EXPECT_EQ(settings.store.meetingSetupCompletedVersion(), 0);
    }
    EXPECT_EQ(finished, 2);
}

// In its sheet, as the settings window shows it: Return on the sheet freshly
// shown finishes the setup, wherever Qt put the focus; on a button the user
// moved to by Tab it presses that one.
TEST_F(MeetingSetupSheetTest, ReturnFinishesTheFreshSheetAndPressesATabbedButton)
{
    desktop.statuses[P::microphone] = PermissionStatus::Granted;
    coordinator.ready = true;
    const KeyboardAccess access;
    // Both buttons finish the sheet and store seen version 1, so the completed version tells which
    // one Return pressed: 1 for the done button, 0 for Not now.
    struct Case {
        const char *name;
        bool tabToNotNow;
        int completedVersion;
    };
    for (const Case &test : {Case{"freshly shown", false, 1}, Case{"Tab to Not now", true, 0}}) {
        SCOPED_TRACE(test.name);
        // The settings and the counter outlive a case, so the first case's results would otherwise
        // satisfy the second.
        settings.store.setMeetingSetupSeenVersion(0);
        settings.store.setMeetingSetupCompletedVersion(0);
        finished = 0;
        // A new dialog for each case gives the focus a fresh start. The view is its child and is
        // deleted with it at the end of the round.
        QDialog dialog;
        auto *view = new MeetingSetupView(
            coordinator, settings.store, [] { return true; }, [this] { ++finished; },
            MeetingSetupServices{desktop.access(), [] { return std::optional<QString>(); }}, &dialog);
        (new QVBoxLayout(&dialog))->addWidget(view);
        // Readiness is needed here, since the done button of an unready sheet would finish without
        // storing the completed version.
        ASSERT_TRUE(view->isReady());
        ASSERT_TRUE(vrell::testing::showActive(dialog));
        if (test.tabToNotNow) {
            // Tab is pressed at least once even if Not now already has the focus, because the case
            // is about focus the user moved there. The limit of 20 ends the loop if the button
            // can't be reached, and the check after it then fails.
            for (int tabs = 0; tabs == 0 || (tabs < 20 && QApplication::focusWidget() != view->notNowButton()); ++tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), view->notNowButton());
        }
        // Nothing may have the focus on a fresh sheet; the key then goes to the dialog itself, as
        // there is no widget to send it to.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &dialog, Qt::Key_Return);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(settings.store.meetingSetupSeenVersion(), 1);
        EXPECT_EQ(settings.store.meetingSetupCompletedVersion(), test.completedVersion);
    }
}

// Every action asks for the authorization when it is clicked, so a sheet that is already open
// stops acting too: no finish, no stored version and no call to the coordinator.
TEST_F(MeetingSetupSheetTest, NothingHappensOnceTheAccountMayNotAct)
{
    authorized = false;
    sheet().notNowButton()->click();
    sheet().doneButton()->click();
    sheet().enableSwitch()->click();
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(settings.store.meetingSetupSeenVersion(), 0);
    // The fake records a call as its name and its argument, so the 0 means switching the notes
    // off.
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("setMeetingNotesEnabled:0")));
    // The refused write shows the stored value again.
    EXPECT_TRUE(sheet().enableSwitch()->isChecked());
}

// The counterpart of the refused click: with the authorization in place the same click does reach
// the coordinator.
TEST_F(MeetingSetupSheetTest, TheSwitchGoesThroughTheCoordinator)
{
    sheet().enableSwitch()->click();
    EXPECT_TRUE(coordinator.calls.contains(QStringLiteral("setMeetingNotesEnabled:0")));
}

// Follows one preparation from the click to its success: waiting without a known share, then with
// one, then the ready message.
TEST_F(MeetingSetupSheetTest, PrepareShowsTheCoordinatorsOutcome)
{
    coordinator.ready = false;
    // The hook runs when the sheet asks for the models and only marks the work as begun, so the
    // test decides when it moves on and ends.
    coordinator.onPrepareModels = [this] {
        coordinator.preparing = true;
        coordinator.progress = std::nullopt;
    };
    sheet().prepareButton()->click();
    publish();
    EXPECT_TRUE(sheet().isWaitingForPreparation());
    EXPECT_TRUE(shows(sheet().cancelButton()));
    EXPECT_TRUE(shows(sheet().preparationProgress()));
    // A maximum of 0 is how a Qt progress bar shows that it is busy without a known share, which
    // is what an empty progress asks for.
    EXPECT_EQ(sheet().preparationProgress()->maximum(), 0);

    // The bar counts in thousandths: 0.25 shows as 250. A share beyond the end, such as 7.0, is
    // held at 1000, and one that is not a number shows as 0.
    for (const auto &[reported, shown] :
         {std::pair{std::optional<double>(0.25), 250}, std::pair{std::optional<double>(7.0), 1000},
          std::pair{std::optional<double>(std::nan("")), 0}}) {
        coordinator.progress = reported;
        publish();
        EXPECT_EQ(sheet().preparationProgress()->value(), shown);
    }

    // All parts of the outcome are set before the one publish, so the sheet never sees a
    // preparation that has ended without its result.
    coordinator.preparing = false;
    coordinator.progress.reset();
    coordinator.ready = true;
    coordinator.status = MeetingSetupView::readyText;
    publish();
    EXPECT_FALSE(sheet().isWaitingForPreparation());
    EXPECT_EQ(sheet().messageLabel()->text(), QStringLiteral("Local meeting recognition is ready."));
    EXPECT_TRUE(shows(sheet().recognitionReady()));
}

// A preparation that ends within the request itself is reported right after the click, with no
// publish in between.
TEST_F(MeetingSetupSheetTest, ARefusedPreparationShowsWhy)
{
    coordinator.ready = false;
    const QString blocked = QStringLiteral("Finish dictation or Osmet narration before preparing meeting models.");
    // Sets a status without ever marking the work as begun, which is how a refusal looks to the
    // sheet.
    coordinator.onPrepareModels = [&] { coordinator.status = blocked; };
    sheet().prepareButton()->click();
    EXPECT_EQ(sheet().messageLabel()->text(), blocked);

    // Over without a word and without a model: cancelled.
    coordinator.onPrepareModels = [&] { coordinator.status.reset(); };
    sheet().prepareButton()->click();
    EXPECT_EQ(sheet().messageLabel()->text(), MeetingSetupView::cancelledText);
}

// The row repeats the coordinator's note on missing speaker separation only while separation is
// switched on, and not when this sheet's own message already carries it.
TEST_F(MeetingSetupSheetTest, TheRecognitionRowSaysWhenSpeakerSeparationCouldNotBePrepared)
{
    const QString unavailable = QStringLiteral(
        "Speaker separation is unavailable; other participants will remain labeled Others.");
    // The coordinator's text has its own opening sentence. The row drops that and puts the note
    // behind "Ready on this Mac." instead, so readiness isn't stated twice.
    const QString warning = QStringLiteral("Local transcription is ready. ") + unavailable;
    const QString ready = QStringLiteral("Ready on this Mac.");
    struct Case {
        const char *name;
        bool diarization;
        std::optional<QString> status;
        QString detail;
    };
    // The second case keeps the warning of the first and changes only the setting, which shows
    // that the setting alone silences the note.
    const std::vector<Case> cases{
        {"prepared elsewhere without separation", true, warning, ready + QStringLiteral(" ") + unavailable},
        {"separation switched off", false, warning, ready},
        {"prepared with separation", true, MeetingSetupView::readyText, ready},
        {"nothing said", true, std::nullopt, ready},
    };
    coordinator.ready = true;
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        settings.store.setMeetingDiarization(item.diarization);
        coordinator.status = item.status;
        publish();
        EXPECT_EQ(sheet().recognitionDetail()->text(), item.detail);
    }

    // A preparation this sheet ran says it once, in its message.
    settings.store.setMeetingDiarization(true);
    // Back to a sheet without a model and without a status, so that the warning can only come from
    // the preparation started below.
    coordinator.ready = false;
    coordinator.status.reset();
    publish();
    coordinator.onPrepareModels = [&] {
        coordinator.ready = true;
        coordinator.status = warning;
    };
    sheet().prepareButton()->click();
    publish();
    EXPECT_EQ(sheet().messageLabel()->text(), warning);
    EXPECT_EQ(sheet().recognitionDetail()->text(), ready);
}

// After a cancel the sheet keeps its cancelled message, even if the coordinator still reports
// success afterwards.
TEST_F(MeetingSetupSheetTest, CancelOutlivesALateSuccess)
{
    coordinator.ready = false;
    coordinator.onPrepareModels = [this] { coordinator.preparing = true; };
    sheet().prepareButton()->click();
    publish();
    // One click both stops the preparation and declines a consent that may still be open, so
    // neither can carry on after it.
    sheet().cancelButton()->click();
    EXPECT_TRUE(coordinator.calls.contains(QStringLiteral("cancelPreparation")));
    EXPECT_TRUE(coordinator.calls.contains(QStringLiteral("declineConsent")));
    EXPECT_EQ(sheet().messageLabel()->text(), MeetingSetupView::cancelledText);

    // The work finished before the cancel took hold: ready, with the success text as its status,
    // yet the message must not change.
    coordinator.preparing = false;
    coordinator.ready = true;
    coordinator.status = MeetingSetupView::readyText;
    publish();
    EXPECT_EQ(sheet().messageLabel()->text(), MeetingSetupView::cancelledText);
}

// This desktop's settings hold nothing of the language model: its
// "Open System Settings" prepares the models, which bring it.
TEST_F(MeetingSetupSheetTest, TheLanguageModelRowPreparesTheModelsOnlyWhenUnavailable)
{
    settings.store.setMeetingNotesEnabled(true);
    EXPECT_EQ(sheet().languageModelDetail()->text(), QStringLiteral("Ready for local summaries and meeting coaching."));
    EXPECT_FALSE(shows(sheet().openSystemSettingsButton()));

    const QString unavailable = QStringLiteral(
        "Apple Intelligence is still preparing its local model. Try summarizing later; transcript and "
        "export still work.");
    languageModelUnavailable = unavailable;
    // The sheet asks again for the availability of the language model when the coordinator
    // publishes; changing the member alone shows nothing.
    publish();
    EXPECT_EQ(sheet().languageModelDetail()->text(), unavailable);
    ASSERT_TRUE(shows(sheet().openSystemSettingsButton()));
    // The refused click comes first, so the single call counted at the end must belong to the
    // authorized one.
    authorized = false;
    sheet().openSystemSettingsButton()->click();
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("prepareModels")));
    authorized = true;
    sheet().openSystemSettingsButton()->click();
    EXPECT_EQ(coordinator.calls.count(QStringLiteral("prepareModels")), 1);
}

// While the language model downloads, its row shows that download in the
// sheet's progress style with a cancel of its own, in place of the button
// that would prepare the models again.
TEST_F(MeetingSetupSheetTest, TheLanguageModelRowShowsItsDownloadAndItsCancel)
{
    settings.store.setMeetingNotesEnabled(true);
    languageModelUnavailable = QStringLiteral(
        "Apple Intelligence is still preparing its local model. Try summarizing later; transcript and "
        "export still work.");
    EXPECT_FALSE(shows(sheet().languageModelProgress()));
    EXPECT_FALSE(shows(sheet().languageModelCancelButton()));

    // A known share of 0.0 keeps the maximum at 1000 and so shows an empty bar, not a busy one.
    // 0.42 becomes 420 and 1.5 is held at 1000.
    for (const auto &[reported, shown] : {std::pair{0.0, 0}, {0.42, 420}, {1.5, 1000}}) {
        SCOPED_TRACE(reported);
        coordinator.languageModel = reported;
        publish();
        ASSERT_TRUE(shows(sheet().languageModelProgress()));
        EXPECT_EQ(sheet().languageModelProgress()->maximum(), 1000);
        EXPECT_EQ(sheet().languageModelProgress()->value(), shown);
        EXPECT_TRUE(shows(sheet().languageModelCancelButton()));
        EXPECT_FALSE(shows(sheet().openSystemSettingsButton()));
        // The recognition model has its own bar, which a language model download must leave
        // hidden.
        EXPECT_FALSE(shows(sheet().preparationProgress()));
    }
    sheet().languageModelCancelButton()->click();
    // Compares the whole list: the row's cancel stops the download alone, and showing the progress
    // made no calls of its own.
    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("cancelLanguageModelDownload")});

    // Without a reported download the row falls back to its button, because the model is still
    // unavailable.
    coordinator.languageModel.reset();
    publish();
    EXPECT_FALSE(shows(sheet().languageModelProgress()));
    EXPECT_FALSE(shows(sheet().languageModelCancelButton()));
    EXPECT_TRUE(shows(sheet().openSystemSettingsButton()));
}

// A permission may be changed outside the app, so the open sheet has to notice it by itself.
TEST_F(MeetingSetupSheetTest, ReadsThePermissionsAgainEverySecond)
{
    EXPECT_EQ(sheet().permissionRefresh().interval(), 1000);
    ASSERT_EQ(sheet().permissionButton(P::microphone)->text(), QStringLiteral("Allow"));
    // No refresh and no publish follow, so the change has to arrive through the sheet's repeated
    // reading. Five seconds leave room for several rounds.
    desktop.statuses[P::microphone] = PermissionStatus::Granted;
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return shows(sheet().permissionReady(P::microphone)); }, 5000));
}

// Hiding the sheet ends everything that belongs to it, and showing it again has to set up all of
// it anew.
TEST_F(MeetingSetupSheetTest, ClosingTheSheetStopsItsModelAndWait)
{
    coordinator.ready = false;
    coordinator.onPrepareModels = [this] { coordinator.preparing = true; };
    sheet().prepareButton()->click();
    sheet().hide();
    EXPECT_TRUE(sheet().access().isInvalidated());
    EXPECT_FALSE(sheet().isWaitingForPreparation());
    EXPECT_FALSE(sheet().permissionRefresh().isActive());
    // The coordinator keeps preparing; only the sheet stopped waiting.
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("cancelPreparation")));

    // Shown again: a fresh model that reads and asks once more.
    sheet().show();
    EXPECT_FALSE(sheet().access().isInvalidated());
    EXPECT_TRUE(sheet().permissionRefresh().isActive());
    // Ends the preparation left over from before the sheet was hidden, so the request below is
    // made from an idle state.
    coordinator.preparing = false;
    publish();
    sheet().permissionButton(P::microphone)->click();
    // The request reaching the fake shows that the button is connected to the fresh model and not
    // to the invalidated one.
    EXPECT_EQ(desktop.pending.size(), 1u);
}

} // namespace
} // namespace vrell
