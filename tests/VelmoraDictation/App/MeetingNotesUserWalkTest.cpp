/*
 * Walks a signed-in account through meeting notes by pressing the page's own buttons, tabs and
 * sheets, then checks the outcome in the coordinator, its store, the settings, the clipboard or
 * the disk. SetUp puts models, hub replies and the account factory in place; openThePage then
 * launches the shell and turns notes on, and prepareFromThePreferences downloads what summaries
 * and recognition need, so a test calls them in that order. Tests about finished meetings skip
 * recording and put a handmade record in the store through showStored. Downloads, recording and
 * summaries end asynchronously, so the tests poll conditions with deadlines and look widgets up
 * again after steps that may rebuild the page.
 */
#include "App/DesktopAccountSets.h"
#include "FakeShellDesktop.h"
#include "LoopbackModelHub.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "MeetingTranscription/MeetingLocalSpeech.h"
#include "ModelDirectories.h"
#include "ModelGateway.h"
#include "ModelRepositories.h"
#include "PulseAudioDaemon.h"
#include "ShellFixture.h"
#include "SpokenAudio.h"
#include "TinyLanguageModel.h"
#include "TinyModels.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "UI/MeetingNotes/MeetingCoachView.h"
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "UI/MeetingNotes/MeetingLibraryColumn.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingRenameSheet.h"
#include "UI/MeetingNotes/MeetingSetupView.h"
#include "UI/MeetingNotes/MeetingStatusNotice.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "UI/MeetingNotes/MeetingTranscriptModel.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"
#include "UI/MeetingNotes/MeetingWelcomePanel.h"
#include "UI/Settings/MeetingSettingsView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/WorkspaceWindow.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// Random weights whose decodings of speech clear the pipeline's confidence floor.
constexpr unsigned recogniserSeed = 2;

// The signed-in account's meeting notes as the shell builds them for the
// desktop, over a private sound server whose microphone speaks, with the
// speech detector and the language model fetched from a hub on the loopback
// interface, the tiny recogniser in the model cache and the real language
// model helper beside the test.
class MeetingNotesUserWalkTest : public testing::ShellFixture {
protected:
    // All of this has to be done before a test calls launch(): the shell builds the account's
    // coordinator through the factory installed at the end. A failed ASSERT here makes gtest skip
    // the test body but still run TearDown, which copes with pointers that were never filled.
    void SetUp() override
    {
        ShellFixture::SetUp();
        // HF_ENDPOINT and HF_HUB_OFFLINE steer Hugging Face downloads for the whole process, so
        // they are put under the scoped environment before the gateway is configured and the hub
        // becomes the endpoint.
        environment.preserve("HF_ENDPOINT");
        environment.preserve("HF_HUB_OFFLINE");
        ModelGateway::configure();
        hub.useAsEndpoint();
        // The recogniser goes straight into the model folder instead of onto the hub, so preparing
        // finds it there. The fixed seed yields the same weights on each run.
        testing::TinyModels::place(
            QDir(ModelDirectories::parakeet()).filePath(QString::fromUtf8(ModelRepositories::parakeetModelFile)),
            testing::TinyModels::parakeet(recogniserSeed));
        hub.serve(QString::fromUtf8(ModelRepositories::voiceActivityRepository),
                  QFileInfo(MeetingLocalSpeech::voiceActivityModelPath()).fileName(),
                  testing::TinyModels::sileroVoiceActivity());
        // This object lives only until SetUp returns, so its file is read into the hub and its
        // digest handed to the cache here.
        const testing::TinyLanguageModel tiny{QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR)};
        ASSERT_TRUE(tiny.generated);
        QFile model(tiny.modelPath());
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        hub.serve(QString::fromLatin1(ModelRepositories::languageModelRepository),
                  QString::fromLatin1(ModelRepositories::languageModelFile), model.readAll());

        // The application's model cache, pinned to the tiny model.
        accounts = std::make_unique<DesktopAccountSets>(
            desktop, systemClock, permissions,
            LanguageModelCache(ModelDirectories::languageModel(),
                               QString::fromLatin1(ModelRepositories::languageModelRepository),
                               QString::fromLatin1(ModelRepositories::languageModelFile), tiny.sha256()));
        // Runs when the shell asks for the account's meetings, not now. It shares the dictation
        // made last, so the factory must have made at least one by then; constLast() on an empty
        // list is invalid.
        factory.coordinators = [this](const QString &userID, SettingsStore &settings,
                                      AccountAuthorization authorization) -> std::unique_ptr<MeetingNotesHub> {
            return accounts->makeMeetings(userID, settings, *factory.dictations.constLast(), std::move(authorization));
        };
    }

    // The delegate holds meetings that the account sets made, so it goes first, and the base
    // fixture is taken down last. A test may have emptied the delegate already; resetting an empty
    // pointer does nothing.
    void TearDown() override
    {
        delegate.reset();
        accounts.reset();
        ShellFixture::TearDown();
    }

    // Null until the workspace window exists, which lets section() be polled while the shell is
    // still starting.
    SettingsView *settingsView() const
    {
        return delegate->workspaceWindow() ? delegate->workspaceWindow()->findChild<SettingsView *>() : nullptr;
    }
    // Searches the page shown now on each call and keeps nothing, so it follows the settings view
    // when that switches pages. Null when another section is open.
    MeetingNotesSection *section() const
    {
        return settingsView() ? settingsView()->detailPage()->findChild<MeetingNotesSection *>() : nullptr;
    }
    // Null both when there are no meetings yet and when they are of another type; openThePage
    // waits for this to become non-null.
    MeetingNotesCoordinator *coordinator() const
    {
        return dynamic_cast<MeetingNotesCoordinator *>(delegate->meetings());
    }
    // Takes its own deadline, for steps such as downloads, recording and summaries that run longer
    // than settle() is meant for. The result is false on timeout, so callers wrap it in ASSERT or
    // EXPECT.
    bool settleFor(const std::function<bool()> &condition, int milliseconds)
    {
        return vrell::testing::waitWithin(condition, milliseconds);
    }

    // Signs the account in, opens its meeting notes page and turns notes on,
    // which opens the meeting preferences.
    MeetingNotesSection *openThePage()
    {
        // The stored session and the two finished first-run steps are written before launch(), so
        // the shell comes up signed in and goes on to build a coordinator.
        saveSession(QStringLiteral("user-1"));
        completeOnboarding(QStringLiteral("user-1"));
        markWorkspaceOpened();
        launch();
        if (!settle([this] { return coordinator() != nullptr; }))
            return nullptr;
        // SetUp neither places nor serves a model for telling speakers apart, so that feature is
        // switched off before anything is prepared.
        delegate->controller().settings().setMeetingDiarization(false);
        delegate->openMeetingNotesWorkspace();
        if (!settle([this] { return section() != nullptr && section()->isVisible(); }))
            return nullptr;
        MeetingNotesSection *page = section();
        page->refresh();
        // isVisibleTo(page) asks whether the button would show if the page did, so the answer does
        // not depend on the window being mapped on a screen. The checks from here on are EXPECTs,
        // which record a failure but still return the page.
        EXPECT_TRUE(page->welcome()->setUpButton()->isVisibleTo(page));
        // The setting and the open preferences are checked right after the click with no wait, so
        // the click has to do its work before it returns.
        page->welcome()->setUpButton()->click();
        EXPECT_TRUE(delegate->controller().settings().meetingNotesEnabled());
        EXPECT_TRUE(page->showingSettings());
        return page;
    }

    // Prepare in the meeting preferences fetches the detector and the
    // language model from the hub; Back returns to the page.
    void prepareFromThePreferences(MeetingNotesSection &page)
    {
        // ASSERT macros need a void function, and a failing one leaves this helper, not the test
        // that called it. The page must still be showing the preferences, as openThePage leaves
        // it.
        page.refresh();
        ASSERT_TRUE(page.showingSettings());
        auto *preferences = qobject_cast<MeetingSettingsView *>(page.preferencesForm());
        ASSERT_NE(preferences, nullptr);
        preferences->prepareButton()->click();
        // The language model is fetched on its own once the speech models are ready.
        ASSERT_TRUE(settleFor(
            [&] {
                // All three parts are needed. Between the end of the speech models and the start
                // of the language model nothing is being prepared, and modelReady() speaks for
                // recognition, so either alone could end the wait before the second download is
                // through.
                return coordinator()->modelReady() && !coordinator()->preparingModels()
                    && !coordinator()->languageModelProgress();
            },
            60'000))
            << coordinator()->statusMessage().value_or(QString()).toStdString();
        // Exactly one: zero would mean that the language model came from somewhere other than the
        // hub, two that it was fetched again needlessly.
        EXPECT_EQ(hub.downloadsOf(QString::fromLatin1(ModelRepositories::languageModelRepository),
                                  QString::fromLatin1(ModelRepositories::languageModelFile)),
                  1);
        EXPECT_TRUE(coordinator()->summaryAvailability().isAvailable());
        page.refresh();
        EXPECT_EQ(preferences->modelTitle()->text(), QStringLiteral("Ready for meeting notes"));
        // Leaves the preferences, since the tests go on with the page's own buttons and its detail
        // pane.
        page.backButton()->click();
    }

    // Stores `record` and waits until the page's detail pane shows it.
    bool showStored(MeetingNotesSection &page, const MeetingRecord &record)
    {
        // Saving writes the record behind the coordinator's back, so the full list is then
        // published to let the page learn of it. The refresh sits inside the polled condition so
        // that each attempt looks at a freshly updated page.
        coordinator()->store().save(record);
        coordinator()->publishRecords(coordinator()->store().allRecords());
        return settle([&] {
            page.refresh();
            return page.detail() && page.detail()->record().id == record.id;
        });
    }

    // Members are destroyed in reverse order, so the environment is released last, after the hub
    // and everything that may read the variables. The account sets are built from the desktop and
    // the clock and are therefore declared after both.
    testing::ScopedEnvironment environment;
    testing::LoopbackModelHub hub;
    testing::FakeShellDesktop desktop;
    const SystemClock systemClock;
    std::unique_ptr<DesktopAccountSets> accounts;
};

// Text for failure output: it accepts a null coordinator, and gives an empty string when there is
// no message.
QString status(const MeetingNotesCoordinator *coordinator)
{
    return coordinator ? coordinator->statusMessage().value_or(QString()) : QStringLiteral("no coordinator");
}

// A finished meeting of three lines, the second spoken by a separated
// speaker, as the account's store keeps it.
MeetingRecord finishedMeeting()
{
    MeetingRecord record;
    record.id = QUuid::createUuid();
    // Times are seconds since the epoch. The meeting began ten minutes ago and ran for 95 seconds,
    // so it lies wholly in the past.
    record.startedAt = double(QDateTime::currentSecsSinceEpoch() - 600);
    record.endedAt = record.startedAt + 95;
    record.status = MeetingStatus::completed;
    const QStringList lines{QStringLiteral("Let us review the budget for the next quarter."),
                            QStringLiteral("I will send the budget deck on Friday."),
                            QStringLiteral("Thanks, that works for me.")};
    for (qsizetype index = 0; index < lines.size(); ++index) {
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        // Only the middle line, index 1, belongs to "speaker-1"; the rename test later looks for
        // the new name in that row.
        segment.speakerID = index == 1 ? QStringLiteral("speaker-1") : QStringLiteral("you");
        // Lines start at 5, 35 and 65 seconds and last 4 seconds each, so the final one ends at
        // 69, inside the 95 second meeting. The start at 65 is what the transcript must show as
        // 1:05.
        segment.start = 5.0 + 30.0 * double(index);
        segment.end = segment.start + 4.0;
        segment.text = lines.at(index);
        record.segments.append(segment);
    }
    // Maps speaker ids to shown names; segments carry the id alone. "others" is listed although
    // none of the three lines uses it.
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")},
                     {QStringLiteral("speaker-1"), QStringLiteral("Speaker 1")}};
    return record;
}

// From the page: Setup…, Prepare, New meeting, the consent card, the live
// transcript of the speaking microphone, Stop.
TEST_F(MeetingNotesUserWalkTest, MeetingNotesUserWalkFromSetupToAFinishedRecording)
{
    // An empty result means that the speech could not be synthesised, and the message names the
    // tools to install.
    const std::vector<float> speech = testing::spokenSamples(
        temporaryPath(QString()), QStringLiteral("Let us review the budget for the next quarter together."));
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
    testing::PulseAudioDaemon daemon(speech);
    ASSERT_TRUE(daemon.isRunning());
    // Both defaults are set before the shell is launched, so default playback goes to "nul" and
    // default capture comes from "mic", the source that speaks the sentence.
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "nul"}));
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic"}));

    MeetingNotesSection *page = openThePage();
    ASSERT_NE(page, nullptr);

    // Setup… opens the sheet over the account's coordinator.
    page->setupButton()->click();
    // The sheet is opened once before any model has been fetched and turned down with "Not now",
    // to show that declining leads back to a page from which preparing still works.
    ASSERT_TRUE(settle([this] { return settingsView()->showingMeetingSetup(); }));
    auto *sheet = delegate->workspaceWindow()->findChild<MeetingSetupView *>();
    ASSERT_NE(sheet, nullptr);
    sheet->notNowButton()->click();
    ASSERT_TRUE(settle([this] { return !settingsView()->showingMeetingSetup(); }));
    // Fetched again instead of trusting the old pointer, since the settings view may have replaced
    // its page while the sheet was up.
    page = section();
    ASSERT_NE(page, nullptr);

    prepareFromThePreferences(*page);

    // Setup… now shows both models ready.
    page->setupButton()->click();
    ASSERT_TRUE(settle([this] { return settingsView()->showingMeetingSetup(); }));
    sheet = delegate->workspaceWindow()->findChild<MeetingSetupView *>();
    ASSERT_NE(sheet, nullptr);
    // The opposite of a sheet that still has work to do: recognition is marked ready and Prepare
    // is no longer offered.
    EXPECT_TRUE(sheet->recognitionReady()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->prepareButton()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->languageModelDetail()->text(), QStringLiteral("Ready for local summaries and meeting coaching."));
    EXPECT_FALSE(sheet->openSystemSettingsButton()->isVisibleTo(sheet));
    sheet->doneButton()->click();
    ASSERT_TRUE(settle([this] { return !settingsView()->showingMeetingSetup(); }));
    page = section();
    ASSERT_NE(page, nullptr);

    // Start, then take notes on the consent card.
    page->refresh();
    ASSERT_TRUE(page->welcome()->startButton()->isVisibleTo(page));
    // Starting leads to the consent card, not to a recording; the recording phase is awaited only
    // after the card has been accepted.
    page->welcome()->startButton()->click();
    page->refresh();
    ASSERT_TRUE(page->liveCard()->acceptButton()->isVisibleTo(page));
    EXPECT_EQ(page->liveCard()->acceptButton()->text(), QStringLiteral("Take notes"));
    page->liveCard()->acceptButton()->click();
    ASSERT_TRUE(settleFor([&] { return coordinator()->phase() == MeetingCoordinatorPhase::recording; }, 20'000))
        << status(coordinator()).toStdString();
    // Kept in a local because the stored record is looked up by it after the meeting has stopped
    // and is no longer the active one.
    const QUuid id = *coordinator()->activeMeetingID();
    page->refresh();
    ASSERT_NE(page->detail(), nullptr);
    EXPECT_EQ(page->detail()->record().id, id);

    // The live coach's panel starts the on-device coach.
    auto *coachView = page->detail()->findChild<MeetingCoachView *>();
    ASSERT_NE(coachView, nullptr);
    ASSERT_NE(coachView->startButton(), nullptr);
    // If the coach cannot start, the panel's own explanation is printed with the failure.
    ASSERT_TRUE(coachView->startButton()->isVisibleTo(coachView)) << coachView->unavailableText()->text().toStdString();
    coachView->startButton()->click();
    EXPECT_TRUE(coordinator()->coach()->isRunning());

    // The live transcript on the page fills while the microphone speaks
    // (an utterance ends after a pause or at its longest).
    page->detail()->tabButton(MeetingDetailView::DetailTab::transcript)->click();
    // An EXPECT, so that even when no line arrives the test goes on to press Stop and let the
    // recording end. Detail pane and transcript are looked up on every attempt because refresh()
    // may replace them.
    EXPECT_TRUE(settleFor(
        [&] {
            page->refresh();
            auto *transcript = page->detail() ? page->detail()->findChild<MeetingTranscriptView *>() : nullptr;
            return transcript && transcript->model()->rowCount() > 0;
        },
        120'000));
    page->refresh();
    ASSERT_NE(page->liveCard(), nullptr);
    page->liveCard()->stopButton()->click();
    ASSERT_TRUE(settleFor(
        [&] {
            // An idle coordinator is not enough: the stored record must also have left recording
            // and transcribing, or the segments below could be read before the last of them were
            // written.
            const std::optional<MeetingRecord> stored = coordinator()->store().record(id);
            return coordinator()->phase() == MeetingCoordinatorPhase::idle && stored
                && stored->status != MeetingStatus::recording && stored->status != MeetingStatus::transcribing;
        },
        120'000));
    const std::optional<MeetingRecord> finished = coordinator()->store().record(id);
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->segments.isEmpty());
    // Only failure is ruled out; the exact end state is left open.
    EXPECT_NE(finished->status, MeetingStatus::failed) << finished->failureMessage.value_or(QString()).toStdString();
    page->refresh();
    EXPECT_EQ(page->detail()->record().id, id);
    // Once the meeting is over, the live parts have to go: the card is hidden, the coach is
    // stopped and its panel is gone from the detail pane.
    EXPECT_FALSE(page->liveCard()->isVisibleTo(page));
    EXPECT_FALSE(coordinator()->coach()->isRunning());
    EXPECT_EQ(page->detail()->findChild<MeetingCoachView *>(), nullptr);
}

// A finished meeting in the detail pane: transcript search and times,
// Generate summary through the real helper, rename a speaker, copy, save,
// delete, then the meeting preferences.
TEST_F(MeetingNotesUserWalkTest, MeetingNotesUserWalkOverAFinishedMeeting)
{
    MeetingNotesSection *page = openThePage();
    ASSERT_NE(page, nullptr);
    prepareFromThePreferences(*page);
    const MeetingRecord record = finishedMeeting();
    ASSERT_TRUE(showStored(*page, record));
    MeetingDetailView *detail = page->detail();

    // The transcript tab: each line with its time, and search.
    detail->tabButton(MeetingDetailView::DetailTab::transcript)->click();
    auto *transcript = detail->findChild<MeetingTranscriptView *>();
    ASSERT_NE(transcript, nullptr);
    ASSERT_EQ(transcript->model()->rowCount(), 3);
    // Row 2 is the third line, starting at 5 + 30 * 2 = 65 seconds, hence 1:05.
    EXPECT_EQ(transcript->model()->index(2).data(MeetingTranscriptModel::clockRole).toString(), QStringLiteral("1:05"));
    // The word occurs in the first two of the three lines. The check asks just for some match
    // count, and waits for it, as the search need not finish while the text is being set.
    transcript->searchField()->setText(QStringLiteral("budget"));
    EXPECT_TRUE(settle([&] { return !transcript->matchCountLabel()->text().isEmpty(); }));

    // Generate summary runs the tiny model through the real helper to an end.
    detail->tabButton(MeetingDetailView::DetailTab::summary)->click();
    auto *summary = detail->findChild<MeetingSummaryTab *>();
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->generateButton(), nullptr);
    ASSERT_TRUE(summary->generateButton()->isEnabled());
    summary->generateButton()->click();
    // The operation must be registered by the time click() returns. Otherwise the wait below,
    // which looks for no operation, could pass before the summary had even begun.
    EXPECT_TRUE(detail->hasOperation());
    // The pane is read through the page each time, because the one held in `detail` may be
    // replaced while the summary runs.
    ASSERT_TRUE(settleFor([&] { return !page->detail()->hasOperation(); }, 240'000));
    page->refresh();
    const std::optional<MeetingRecord> summarized = coordinator()->store().record(record.id);
    ASSERT_TRUE(summarized.has_value());
    // A summary attempt must leave the meeting completed whether or not it produced notes.
    EXPECT_EQ(summarized->status, MeetingStatus::completed);
    // The tiny model's replies may fail the summarizer's checks, which the page says.
    if (!summarized->notes) {
        EXPECT_TRUE(page->statusNotice()->isVisibleTo(page));
        EXPECT_FALSE(status(coordinator()).isEmpty());
    }
    // The tab is looked up afresh after the refresh; its button has to be usable again after a
    // success and after a failure alike, so that the user can retry.
    summary = page->detail()->findChild<MeetingSummaryTab *>();
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->generateButton(), nullptr);
    EXPECT_TRUE(summary->generateButton()->isEnabled());

    // Rename the separated speaker from the transcript.
    detail = page->detail();
    detail->tabButton(MeetingDetailView::DetailTab::transcript)->click();
    transcript = detail->findChild<MeetingTranscriptView *>();
    ASSERT_NE(transcript, nullptr);
    // Opens the sheet directly, for the speaker's id instead of the shown name; the sheet exists
    // only from this call on, hence the null check.
    detail->beginRename(QStringLiteral("speaker-1"));
    ASSERT_NE(detail->renameSheet(), nullptr);
    detail->renameSheet()->nameField()->setText(QStringLiteral("Ada Lovelace"));
    detail->renameSheet()->saveButton()->click();
    // The new name is stored in the roster under the unchanged id. Row 1, whose segment carries
    // that id, therefore shows it after the refresh.
    EXPECT_EQ(coordinator()->store().record(record.id)->roster.value(QStringLiteral("speaker-1")), "Ada Lovelace");
    page->refresh();
    transcript = page->detail()->findChild<MeetingTranscriptView *>();
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript->model()->index(1).data(MeetingTranscriptModel::speakerNameRole).toString(),
              QStringLiteral("Ada Lovelace"));

    // Copy puts the meeting on the clipboard.
    QMenu *copy = page->detail()->exportButton()->menu()->actions().at(1)->menu();
    // Menu entries are picked by position: in the export menu, submenu 0 saves and submenu 1
    // copies. Reordering that menu means changing the numbers here and at the save step.
    copy->actions().constFirst()->trigger();
    ASSERT_FALSE(desktop.pasteboardDouble.contents().items.isEmpty());
    // Looking for the new name shows that the copied text is built from the renamed roster and not
    // from the record as first stored.
    EXPECT_TRUE(desktop.pasteboardDouble.contents()
                    .items.constFirst()
                    .value(QStringLiteral("text/plain"))
                    .contains("Ada Lovelace"));

    // Save to file through the save dialog, at the name it proposes in the
    // documents folder (this test's own, so nothing is left behind).
    const QString documents = temporaryPath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    // Qt looks up the documents folder in user-dirs.dirs under the configuration directory, so
    // this entry redirects the dialog's proposal. The file is closed before the dialog opens, so
    // that the line has reached the disk.
    QFile userFolders(configDirectory() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(userFolders.open(QIODevice::WriteOnly));
    userFolders.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
    userFolders.close();
    QString exported;
    // The dialog is modal and trigger() does not return until it closes, so the answer has to be
    // scheduled beforehand; the timer fires inside the dialog's own event loop. If no file dialog
    // is active by then, `exported` stays empty and the assertion below reports it.
    QTimer::singleShot(200, [&exported] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            exported = dialog->selectedFiles().value(0);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    QMenu *save = page->detail()->exportButton()->menu()->actions().at(0)->menu();
    save->actions().constFirst()->trigger();
    ASSERT_FALSE(exported.isEmpty());
    EXPECT_EQ(QFileInfo(exported).absolutePath(), documents);
    EXPECT_TRUE(QFile::exists(exported));

    // Delete.
    page->detail()->setDeleteConfirmation([](QWidget *) { return true; });
    // The confirmation installed above answers yes at once, so no question is shown and the record
    // must be gone when this call returns.
    page->detail()->requestDelete();
    EXPECT_FALSE(coordinator()->store().record(record.id).has_value());
    page->refresh();
    // Passes with nothing selected as well as with another meeting selected.
    EXPECT_NE(page->selection(), std::optional<QUuid>(record.id));

    // The meeting preferences.
    SettingsStore &settings = delegate->controller().settings();
    page->preferencesButton()->click();
    page->refresh();
    auto *preferences = qobject_cast<MeetingSettingsView *>(page->preferencesForm());
    ASSERT_NE(preferences, nullptr);
    // Each switch is compared with the value read just before the click, so the test holds
    // whatever the defaults are.
    const bool keep = settings.meetingKeepRecordings();
    preferences->keepRecordingsSwitch()->click();
    EXPECT_EQ(settings.meetingKeepRecordings(), !keep);
    const bool detect = settings.meetingAutoDetect();
    preferences->autoDetectSwitch()->click();
    EXPECT_EQ(settings.meetingAutoDetect(), !detect);
}

// Cancel in the meeting preferences ends the preparation itself, so
// Prepare right after runs again instead of being refused as still running.
TEST_F(MeetingNotesUserWalkTest, PrepareRunsAgainRightAfterCancel)
{
    // Models are deliberately not prepared first: the detector still has to be downloaded, so
    // there is a running preparation to cancel.
    MeetingNotesSection *page = openThePage();
    ASSERT_NE(page, nullptr);
    page->refresh();
    auto *preferences = qobject_cast<MeetingSettingsView *>(page->preferencesForm());
    ASSERT_NE(preferences, nullptr);
    preferences->prepareButton()->click();
    page->refresh();
    // The preparation has to count as running straight after the click, since Cancel is shown only
    // then.
    ASSERT_TRUE(coordinator()->preparingModels());
    ASSERT_TRUE(preferences->cancelButton()->isVisibleTo(preferences));
    preferences->cancelButton()->click();
    ASSERT_TRUE(settleFor([&] { return !coordinator()->preparingModels(); }, 30'000));
    // A cancelled preparation leaves no message at all, neither an error nor a claim of success.
    EXPECT_EQ(coordinator()->statusMessage(), std::nullopt);

    page->refresh();
    preferences->prepareButton()->click();
    // Waits for the speech models alone; the language model that follows on its own is not part of
    // this check. Had the second Prepare been refused, preparingModels() would be false at once,
    // and the ready check after it would fail.
    ASSERT_TRUE(settleFor([&] { return !coordinator()->preparingModels(); }, 60'000));
    EXPECT_TRUE(coordinator()->modelReady()) << status(coordinator()).toStdString();
    EXPECT_EQ(coordinator()->statusMessage(), QStringLiteral("Local meeting recognition is ready."));
}

// Leaving the page or closing the window while a summary runs cancels it
// without redrawing the pane while Qt hides its widgets.
TEST_F(MeetingNotesUserWalkTest, LeavingThePageWhileASummaryRunsIsSafe)
{
    MeetingNotesSection *page = openThePage();
    ASSERT_NE(page, nullptr);
    prepareFromThePreferences(*page);
    const MeetingRecord record = finishedMeeting();
    ASSERT_TRUE(showStored(*page, record));

    page->detail()->findChild<MeetingSummaryTab *>()->generateButton()->click();
    // Without a running operation, leaving the page would prove nothing.
    ASSERT_TRUE(page->detail()->hasOperation());
    // Switching away and straight back gives the cancelled summary no time to wind down before the
    // meetings page is asked for again.
    settingsView()->select(SettingsSection::overview);
    settingsView()->select(SettingsSection::meetings);
    // Cancelling must also bring the stored record out of its in-flight status, or the meeting
    // would look busy for good.
    ASSERT_TRUE(settle(
        [&] { return section() && !MeetingStatuses::isInFlight(coordinator()->store().record(record.id)->status); }));
    // The earlier pointer belongs to the page that was left, so it must not be used from here on.
    page = section();
    ASSERT_TRUE(settle([&] {
        page->refresh();
        return page->detail() && page->detail()->findChild<MeetingSummaryTab *>()->generateButton()
            && page->detail()->findChild<MeetingSummaryTab *>()->generateButton()->isEnabled();
    }));

    // The second way out: a new summary is running when the whole shell is destroyed. Nothing is
    // checked afterwards; the test passes if the teardown gets through, and TearDown then finds
    // the delegate already empty.
    page->detail()->findChild<MeetingSummaryTab *>()->generateButton()->click();
    ASSERT_TRUE(page->detail()->hasOperation());
    delegate.reset();
}

} // namespace
} // namespace vrell
