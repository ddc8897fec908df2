/*
 * Drives the library's actions on saved meetings (renaming, deleting, exporting, copying, calendar
 * linking, adding reminders) against a real store and settings, with fakes for the dialog, the
 * permission probe, the adapters and the host. An action reads its meeting from the store and
 * reports through the host, which records the published list, the status message and how often
 * each changed. The tests therefore check both the stored record and those counters, since a step
 * that should be silent must leave the counters alone. Actions that wait are coroutines, run to
 * the end with runBlocking, and several tests change the host or the store in the middle of one.
 */
#include "MeetingLibrary/MeetingLibraryActions.h"
#include "FakeExportFileChooser.h"
#include "FakeMeetingCalendarAdapter.h"
#include "FakeMeetingLibraryHost.h"
#include "FakeMeetingRemindersAdapter.h"
#include "FakePrivacyProbe.h"
#include "FakeSpeakerRenaming.h"
#include "FolderSnapshot.h"
#include "FolderSwapOnRemoval.h"
#include "FolderSwapper.h"
#include "MeetingLibrary/CalendarLinkerError.h"
#include "MeetingLibraryFixtures.h"
#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingStoreError.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/ClipboardPasteboard.h"
#include "RunBlocking.h"
#include "StateDirectoryTest.h"
#include "Support/DefaultsDomains.h"
#include "Support/SettingsStore.h"
#include "WaitForEvent.h"
#include "WaitScale.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

// In the namespace of the test doubles, where the fixture's name is the
// suite's and the class under test is named in full.
namespace vrell::testing {
namespace {

// Expected when the permission probe itself refuses. A refusal by the calendar adapter shows the
// linker's own error text instead, so the two must not be merged.
const QString calendarDenied = QStringLiteral(
    "Calendar access was not granted. Enable Velmora Vrell in System Settings → Privacy & Security → Calendars, then "
    "try Link Calendar again.");
const QString remindersDenied = QStringLiteral(
    "Reminders access was not granted. Enable Velmora Vrell in System Settings → Privacy & Security → Reminders, then "
    "try again.");
// Expected when the meeting's notes change under a running write-back. It promises that existing
// reminders are kept, which the test with the new summary checks by counting them.
const QString remindersCancelled = QStringLiteral(
    "Adding reminders was cancelled. Existing reminders are kept; you can retry the selected actions.");
// The kind of speaker id that can be renamed. The ids "you" and "others" are refused, so tests
// that need a successful rename use this one, which saved() also enters in the roster.
const QString separatedSpeaker = QStringLiteral("speaker:QQ");

} // namespace

// Holds one set of actions over a store, settings and fakes, new for each test. The default member
// initializers run in declaration order, so a fake has to stay declared above the object built
// from it: probe before permissions, each adapter before its linker or write-back.
class MeetingLibraryActions : public StateDirectoryTest {
protected:
    void SetUp() override
    {
        // The base goes first, before stateDirectory() is asked for the store's location. The
        // domain comes before the settings built on it, and the actions come last because they are
        // given the store and settings made here.
        StateDirectoryTest::SetUp();
        domain = DefaultsDomains::openShared();
        settings = std::make_unique<SettingsStore>(*domain, QStringList{QStringLiteral("en")});
        store = std::make_unique<MeetingStore>(QStringLiteral("user-1"), stateDirectory());
        // The one list in the fake at the start of each test; the calls below that add reminders
        // name it by its id "work".
        remindersAdapter->addList(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("On This Computer"));
        actions = std::make_unique<vrell::MeetingLibraryActions>(MeetingLibraryServices{
            host, *store, *settings, permissions, linker, reminders, speakers, chooser, pasteboard});
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the actions go before the store and settings they
        // were built with, the settings before their domain, and all of them before the base class
        // tears down.
        actions.reset();
        store.reset();
        settings.reset();
        domain.reset();
        StateDirectoryTest::TearDown();
    }

    // The planned meeting, with a separated speaker, saved in the store.
    MeetingRecord saved(MeetingStatus status = MeetingStatus::completed, const QUuid &id = plannedMeetingID)
    {
        // The fixture knows no separated speaker, so the second segment is given one and the
        // roster a name for it; without the roster entry a rename would be refused. The returned
        // record equals what was saved, which lets a test compare it with the store later.
        MeetingRecord record = plannedMeeting();
        record.id = id;
        record.segments[1].speakerID = separatedSpeaker;
        record.roster.insert(separatedSpeaker, QStringLiteral("Speaker 1"));
        record.status = status;
        store->save(record);
        return record;
    }

    // These four smart pointers are filled in SetUp rather than here because the store needs the
    // state directory and the settings need the domain.
    std::unique_ptr<QSettings> domain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<MeetingStore> store;
    // Its calendarStore switch decides access for the reminders actions as well as for the
    // calendar ones.
    FakePrivacyProbe probe;
    Permissions permissions{probe};
    // Shared between the linker and the test, so a test can change events or access after the
    // linker was built and read the query count afterwards.
    std::shared_ptr<FakeMeetingCalendarAdapter> calendarAdapter = std::make_shared<FakeMeetingCalendarAdapter>();
    CalendarLinker linker{calendarAdapter};
    std::shared_ptr<FakeMeetingRemindersAdapter> remindersAdapter = std::make_shared<FakeMeetingRemindersAdapter>();
    RemindersWriteBack reminders{remindersAdapter};
    FakeSpeakerRenaming speakers;
    FakeExportFileChooser chooser;
    ClipboardPasteboard pasteboard{*QGuiApplication::clipboard()};
    // Carries the state the actions consult (live, active, currentEpoch, account) and records what
    // they publish. Tests write to it directly to imitate a sign-out or a replaced coordinator.
    FakeMeetingLibraryHost host;
    std::unique_ptr<vrell::MeetingLibraryActions> actions;
};

TEST_F(MeetingLibraryActions, RenamingASpeakerVoidsARunningSummaryAndSavesTheRoster)
{
    saved(MeetingStatus::summarizing);
    actions->renameSpeaker(plannedMeetingID, separatedSpeaker, QStringLiteral("Grace"));
    // Read back from the store, not from the host, so the new name and the status are known to
    // have been saved. The status goes from summarizing to completed because the running summary
    // is given up along with the old name.
    const MeetingRecord renamed = *store->record(plannedMeetingID);
    EXPECT_EQ(renamed.roster.value(separatedSpeaker), "Grace");
    EXPECT_EQ(renamed.status, MeetingStatus::completed) << "the summary run's result will not be applied";
    EXPECT_EQ(host.forgottenSummaries, QList{plannedMeetingID});
    EXPECT_EQ(host.records, store->allRecords());
    EXPECT_EQ(host.statusChanges, 0);
}

TEST_F(MeetingLibraryActions, ARefusedRenameSavesAndShowsNothing)
{
    const MeetingRecord before = saved(MeetingStatus::summarizing);
    // Two fixed speakers and one id that the roster lacks. The calls after the loop cover a name
    // of spaces only and a meeting the store does not know.
    for (const QString &speaker : {QStringLiteral("you"), QStringLiteral("others"), QStringLiteral("speaker:none")})
        actions->renameSpeaker(plannedMeetingID, speaker, QStringLiteral("Grace"));
    actions->renameSpeaker(plannedMeetingID, separatedSpeaker, QStringLiteral("   "));
    actions->renameSpeaker(QUuid::createUuid(), separatedSpeaker, QStringLiteral("Grace"));
    // The whole record is compared, so the status must still be summarizing: a rename has to be
    // refused before it gives up the running summary, not after.
    EXPECT_EQ(store->record(plannedMeetingID), before);
    EXPECT_TRUE(host.forgottenSummaries.isEmpty());
    EXPECT_EQ(host.publications + host.statusChanges, 0);
}

TEST_F(MeetingLibraryActions, DeletingKeepsTheActiveMeetingAndCompletesARunningSummaryFirst)
{
    saved(MeetingStatus::summarizing);
    // The active meeting is checked before anything else happens to it, so even its running
    // summary is not forgotten.
    host.active = plannedMeetingID;
    actions->deleteMeeting(plannedMeetingID);
    EXPECT_TRUE(store->record(plannedMeetingID).has_value()) << "the meeting being recorded is not deleted here";
    EXPECT_EQ(host.publications + host.statusChanges, 0);
    EXPECT_TRUE(host.forgottenSummaries.isEmpty());

    host.active.reset();
    actions->deleteMeeting(plannedMeetingID);
    EXPECT_FALSE(store->record(plannedMeetingID).has_value());
    EXPECT_EQ(host.forgottenSummaries, QList{plannedMeetingID});
    EXPECT_TRUE(host.records.isEmpty());
    // Completing the summary and deleting the meeting are two steps in the store, yet the host
    // gets one publication, with the list as it is after the deletion.
    EXPECT_EQ(host.publications, 1);
    EXPECT_EQ(host.statusChanges, 0);
}

TEST_F(MeetingLibraryActions, DeletingAMeetingStillInFlightShowsTheStoresText)
{
    // Unlike summarizing, this status is not turned into completed by the action. The store
    // refuses the deletion, and its text reaches the user without a new list being published.
    saved(MeetingStatus::transcribing);
    actions->deleteMeeting(plannedMeetingID);
    EXPECT_TRUE(store->record(plannedMeetingID).has_value());
    EXPECT_EQ(host.statusMessage, MeetingStoreError::description(MeetingStoreError::Kind::inFlight));
    EXPECT_EQ(host.publications, 0);
}

// A link or any other item where a meeting's folder should be is refused
// with the store's own text, never the system's reason and a path, whether
// the check before the open sees it or only the open does.
TEST_F(MeetingLibraryActions, AnItemWhereAMeetingsFolderShouldBeShowsTheStoresRefusal)
{
    const std::optional<QString> refused = MeetingStoreError::description(MeetingStoreError::Kind::unsafePath);
    saved(MeetingStatus::summarizing);
    // The store gives paths of tracks, so the meeting's folder is taken as the parent of one; the
    // audio file itself need not exist for that.
    const QString folder = QFileInfo(store->audioPath(plannedMeetingID, MeetingTrack::you)).path();
    const QString kept = stateDirectory() + QStringLiteral("/kept-meeting");
    // Moved aside rather than deleted, so that the link in the second case points to the meeting's
    // real folder. Even then it is refused: what counts is that the item is a link, not what lies
    // behind it.
    ASSERT_TRUE(QDir().rename(folder, kept));
    const struct {
        const char *name;
        std::function<bool()> putInPlace;
    } cases[] = {
        {"a regular file", [&] { return QFile(folder).open(QIODevice::WriteOnly); }},
        {"a link to the folder", [&] { return QFile::link(kept, folder); }},
    };
    for (const auto &item : cases) {
        ASSERT_TRUE(item.putInPlace()) << item.name;
        // Cleared in each round, or the refusal of the previous item would satisfy the check for
        // this one.
        host.statusMessage.reset();
        // Deleting a meeting whose summary runs saves it first.
        actions->deleteMeeting(plannedMeetingID);
        EXPECT_EQ(host.statusMessage.value_or(QString()).toStdString(), refused->toStdString()) << item.name;
        EXPECT_TRUE(store->record(plannedMeetingID).has_value()) << item.name;
        // For the link this removes the link itself and leaves the folder it points to, which is
        // needed again below.
        ASSERT_TRUE(QFile::remove(folder)) << item.name;
    }

    // The folder exchanged for a link between the check and the open.
    ASSERT_TRUE(QDir().rename(kept, folder));
    const QString outside = stateDirectory() + QStringLiteral("/Documents");
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, link));
    QStringList otherTexts;
    // Slower builds do fewer rounds: a slowdown of 3 would give int(300 / 3) = 100 renames. Each
    // round uses another name ("Grace 0", "Grace 1"), so there is a changed roster to save every
    // time.
    const int renames = int(300 / buildSlowdown());
    {
        // Lives only in this scope, so the exchanging has ended before the results are checked.
        FolderSwapper swapper(folder, link);
        for (int rename = 0; rename < renames; ++rename) {
            host.statusMessage.reset();
            actions->renameSpeaker(plannedMeetingID, separatedSpeaker, QStringLiteral("Grace %1").arg(rename));
            // The timing decides whether a save succeeds or is refused, and both are accepted.
            // Only a message other than the refusal counts as a failure, which is why the texts
            // are collected and judged after the loop.
            if (host.statusMessage && host.statusMessage != refused)
                otherTexts.append(*host.statusMessage);
        }
    }
    EXPECT_TRUE(otherTexts.isEmpty()) << otherTexts.size() << " of " << renames << " saves showed "
                                      << otherTexts.value(0).toStdString();
    // The folder was made empty, so an entry in it would mean that a save had followed the link.
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing was written outside the library";
}

// A completed meeting's folder exchanged for a link to a folder outside
// while it is deleted, all along or once its files are being removed: the
// removal that meets the link where the folder was refuses it with the
// store's own text, never the system's reason and a path, and nothing
// outside changes.
TEST_F(MeetingLibraryActions, DeletingAMeetingWhoseFolderBecomesALinkShowsOnlyTheStoresRefusal)
{
    const QString refused = MeetingStoreError::description(MeetingStoreError::Kind::unsafePath);
    const QString outside = stateDirectory() + QStringLiteral("/Documents");
    // The files outside bear the names of a meeting's own files, so a removal that followed the
    // link would find something to delete and the snapshot would show it.
    const QStringList files{QStringLiteral("meeting.json"), QStringLiteral("you.caf"), QStringLiteral("others.caf")};
    ASSERT_TRUE(QDir().mkpath(outside));
    for (const QString &name : files) {
        QFile theirs(outside + QLatin1Char('/') + name);
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        ASSERT_EQ(theirs.write("outside"), 7);
    }
    const auto untouched = folderSnapshot(outside);
    const QString link = stateDirectory() + QStringLiteral("/swap-link");
    ASSERT_TRUE(QFile::link(outside, link));
    // Both exchangers are returned as shared_ptr<void> so that one table can hold them. Such a
    // pointer remembers how to destroy the object it was made from, so the right destructor still
    // runs when it goes out of scope.
    const struct {
        const char *name;
        std::function<std::shared_ptr<void>(const QString &folder)> exchange;
    } exchanges[] = {
        {"all along", [&](const QString &folder) { return std::make_shared<FolderSwapper>(folder, link); }},
        {"once its files are being removed",
         [&](const QString &folder) { return std::make_shared<FolderSwapOnRemoval>(folder, files, link); }},
    };
    const int deletes = int(100 / buildSlowdown());
    for (const auto &exchange : exchanges) {
        QStringList otherTexts;
        int changedOutside = 0;
        for (int attempt = 0; attempt < deletes; ++attempt) {
            // A new id for each attempt gives it a folder of its own. The fixture's meeting is
            // completed, so deleting it starts with the removal and not with a save.
            MeetingRecord record = plannedMeeting();
            record.id = QUuid::createUuid();
            store->save(record);
            // Opening for writing creates an empty file, and the temporary QFile closes it at
            // once. With both tracks there, the removal has several files to work through while
            // the folder is exchanged.
            for (const MeetingTrack track : {MeetingTrack::you, MeetingTrack::others})
                ASSERT_TRUE(QFile(store->audioPath(record.id, track)).open(QIODevice::WriteOnly));
            const QString folder = QFileInfo(store->audioPath(record.id, MeetingTrack::you)).path();
            host.statusMessage.reset();
            {
                // The exchange starts just before the deletion and ends with this block, so the
                // checks and the second deletion below run without it.
                const std::shared_ptr<void> exchanging = exchange.exchange(folder);
                actions->deleteMeeting(record.id);
            }
            if (host.statusMessage && host.statusMessage != refused)
                otherTexts.append(*host.statusMessage);
            // The folder outside is not restored between attempts, so one change would go on being
            // counted in later attempts. The expected total is therefore exactly zero, not a small
            // number.
            changedOutside += folderSnapshot(outside) != untouched ? 1 : 0;
            // A refused meeting goes now, so the library stays small.
            if (host.statusMessage) {
                host.statusMessage.reset();
                actions->deleteMeeting(record.id);
                // With the exchange over, the same meeting must go without a message: a refusal
                // may not leave it in a state that blocks a later deletion.
                ASSERT_EQ(host.statusMessage, std::nullopt) << exchange.name;
            }
        }
        EXPECT_TRUE(otherTexts.isEmpty()) << exchange.name << ": " << otherTexts.size() << " of " << deletes
                                          << " deletes showed " << otherTexts.value(0).toStdString();
        EXPECT_EQ(changedOutside, 0) << exchange.name << ": of " << deletes << " deletes";
    }
}

// A store's failure that is the file system's (here the library's folder
// replaced by a file) shows the text the store gives it, never the system's
// reason and a path.
TEST_F(MeetingLibraryActions, AFileSystemFailureOfTheStoreShowsTheStoresText)
{
    const QString saveFailed = QStringLiteral(
        "Meeting notes could not be saved completely. Copy any text you want to keep before quitting.");
    const QString deleteFailed = QStringLiteral(
        "Some meeting files could not be deleted. Try again after checking file permissions.");
    // The text depends on the store's step that fails first. A meeting being summarized is saved
    // as completed before it is removed, so deleting it fails at the save and shows the text about
    // saving.
    const struct {
        const char *name;
        MeetingStatus status;
        std::function<void(const QUuid &)> act;
        QString shown;
    } cases[] = {
        {"deleting", MeetingStatus::completed, [&](const QUuid &id) { actions->deleteMeeting(id); }, deleteFailed},
        {"deleting while its summary runs", MeetingStatus::summarizing,
         [&](const QUuid &id) { actions->deleteMeeting(id); }, saveFailed},
        {"renaming a speaker", MeetingStatus::completed,
         [&](const QUuid &id) { actions->renameSpeaker(id, separatedSpeaker, QStringLiteral("Grace")); }, saveFailed},
    };
    const QString root = store->rootDirectory();
    const QString kept = stateDirectory() + QStringLiteral("/kept-library");
    for (const auto &testCase : cases) {
        // The records of earlier cases stay in the library, since their action failed, so each
        // case works on a new meeting.
        const QUuid id = QUuid::createUuid();
        saved(testCase.status, id);
        ASSERT_TRUE(QDir().rename(root, kept)) << testCase.name;
        // A regular file under the library's name makes every path below it unusable, for saving
        // as well as for deleting.
        ASSERT_TRUE(QFile(root).open(QIODevice::WriteOnly)) << testCase.name;
        host.statusMessage.reset();
        testCase.act(id);
        EXPECT_EQ(host.statusMessage.value_or(QString()).toStdString(), testCase.shown.toStdString()) << testCase.name;
        // Asked while the library's folder is still away, so the store must go on holding the
        // meeting after the failed action.
        EXPECT_TRUE(store->record(id).has_value()) << testCase.name;
        // The file has to go first to free the name; then the real folder returns and the next
        // case can save its meeting.
        ASSERT_TRUE(QFile::remove(root)) << testCase.name;
        ASSERT_TRUE(QDir().rename(kept, root)) << testCase.name;
    }
}

TEST_F(MeetingLibraryActions, NothingHappensOnACoordinatorThatIsNotLive)
{
    saved(MeetingStatus::summarizing);
    host.live = false;
    // The dialog is given an answer so that an export which missed the check would really write a
    // file; the count of opened dialogs below shows that it was not even asked.
    chooser.answer = temporaryPath("notes.txt");
    actions->renameSpeaker(plannedMeetingID, separatedSpeaker, QStringLiteral("Grace"));
    actions->deleteMeeting(plannedMeetingID);
    actions->linkCalendar(plannedMeetingID, std::nullopt);
    actions->exportNotes(plannedMeetingID, MeetingNoteExportFormat::text);
    EXPECT_EQ(actions->recordingPath(plannedMeetingID, MeetingTrack::you), std::nullopt);
    EXPECT_TRUE(runBlocking(actions->calendarCandidates(plannedMeetingID)).isEmpty());
    EXPECT_TRUE(runBlocking(actions->reminderLists()).isEmpty());
    EXPECT_EQ(runBlocking(actions->addReminders(plannedMeetingID, {deckItemID}, "work")), std::nullopt);
    // Neither the rename nor the deletion got far enough to give up the running summary, since
    // either would have changed this status or removed the record.
    EXPECT_EQ(store->record(plannedMeetingID)->status, MeetingStatus::summarizing);
    EXPECT_FALSE(settings->meetingCalendarLinking());
    EXPECT_EQ(chooser.opened, 0);
    EXPECT_EQ(host.publications + host.statusChanges, 0);
    EXPECT_TRUE(host.forgottenSummaries.isEmpty());
    EXPECT_EQ(remindersAdapter->creations, 0);
}

TEST_F(MeetingLibraryActions, ATrackIsFoundOnlyWhenKeptAndOnDisk)
{
    MeetingRecord record = saved();
    EXPECT_EQ(actions->recordingPath(plannedMeetingID, MeetingTrack::you), std::nullopt) << "no file yet";
    const QString path = store->audioPath(plannedMeetingID, MeetingTrack::you);
    // Opening for writing creates the file, and an empty one is enough: the action asks whether it
    // exists, not whether it holds sound.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(actions->recordingPath(plannedMeetingID, MeetingTrack::you), path);
    EXPECT_EQ(actions->recordingPath(plannedMeetingID, MeetingTrack::others), std::nullopt);

    // The flag outweighs the disk. The path was given a moment ago, and after this save it is
    // withheld although the same file remains.
    record.recordingKept = false;
    store->save(record);
    EXPECT_EQ(actions->recordingPath(plannedMeetingID, MeetingTrack::you), std::nullopt)
        << "not kept, though the file is still there";
}

TEST_F(MeetingLibraryActions, ExportWritesTheExportFunctionsBytesWhereTheUserChose)
{
    const MeetingRecord record = saved();
    for (const MeetingNoteExportFormat format : MeetingNoteExportFormats::all) {
        const QString path = temporaryPath("export-" + MeetingNoteExportFormats::rawValue(format));
        chooser.answer = path;
        actions->exportNotes(plannedMeetingID, format);
        // The expected document comes from the same export function, so this test covers the name,
        // the type and the bytes passed on, not how each format is rendered.
        const MeetingNoteExportDocument document = MeetingNoteExport::document(record, format);
        EXPECT_EQ(chooser.proposedName, document.filename);
        EXPECT_EQ(chooser.offeredType, document.contentType);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Compared as raw UTF-8 bytes, so a byte order mark or converted line endings would fail
        // here.
        EXPECT_EQ(written.readAll(), document.text.toUtf8())
            << MeetingNoteExportFormats::rawValue(format).toStdString();
    }
    EXPECT_EQ(host.publications + host.statusChanges, 0) << "success shows nothing";
}

TEST_F(MeetingLibraryActions, ExportWritesNothingWhenCancelledOrWhenThingsChangedWhileTheDialogWasOpen)
{
    saved();
    const QString path = temporaryPath("notes.md");
    // The answer is what the dialog returns, with nullopt for a cancelled one; whileOpen is handed
    // to the fake chooser together with it.
    struct Case {
        const char *name;
        std::optional<QString> answer;
        std::function<void()> whileOpen;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {}},
        {"signed out", path, [this] { host.live = false; }},
        {"the coordinator was replaced", path, [this] { host.currentEpoch = QUuid::createUuid(); }},
        {"the meeting was deleted", path, [this] { store->deleteMeeting(plannedMeetingID); }},
    };
    for (const Case &c : cases) {
        chooser.answer = c.answer;
        chooser.whileOpen = c.whileOpen;
        actions->exportNotes(plannedMeetingID, MeetingNoteExportFormat::markdown);
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        EXPECT_EQ(host.statusChanges, 0) << c.name;
    }
}

TEST_F(MeetingLibraryActions, AnExportThatCannotBeWrittenShowsWhy)
{
    saved();
    chooser.answer = temporaryPath("a-folder");
    // A folder already stands at the chosen path, so it cannot be opened as a file for writing.
    // The message is only required not to be empty, as its wording is not fixed here.
    ASSERT_TRUE(QDir().mkpath(*chooser.answer));
    actions->exportNotes(plannedMeetingID, MeetingNoteExportFormat::csv);
    ASSERT_TRUE(host.statusMessage.has_value());
    EXPECT_FALSE(host.statusMessage->isEmpty());
    EXPECT_TRUE(QFileInfo(*chooser.answer).isDir());
}

TEST_F(MeetingLibraryActions, CopyingReplacesTheClipboardWithThePlainTextRendering)
{
    const MeetingRecord record = saved();
    for (const MeetingNoteExportFormat format : MeetingNoteExportFormats::all) {
        // Two formats that plain text does not replace by itself. If the copy kept them, a program
        // that prefers HTML or images would paste the earlier contents. The clipboard takes
        // ownership of the object, so it is not deleted here.
        auto *earlier = new QMimeData;
        earlier->setHtml(QStringLiteral("<b>earlier</b>"));
        earlier->setData(QStringLiteral("image/png"), QByteArray("png"));
        QGuiApplication::clipboard()->setMimeData(earlier);

        actions->copyExport(plannedMeetingID, format);
        // Fetched after the copy because the clipboard owns the data and replaces it each time its
        // contents are set.
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text(), MeetingNoteExport::document(record, format).text);
        EXPECT_FALSE(copied->hasHtml()) << "nothing of the earlier contents is left";
        EXPECT_FALSE(copied->hasFormat(QStringLiteral("image/png")));
    }
    EXPECT_EQ(host.statusChanges, 0);
}

TEST_F(MeetingLibraryActions, AskingForCandidatesOptsInAndGivesTheLinkersOrder)
{
    saved();
    const double start = plannedMeeting().startedAt;
    // Stored with the later event first, so the expected order has to come from the linker: the
    // event from 300 s before the start to 1800 s after it goes ahead of the one that begins 600 s
    // after it.
    calendarAdapter->storedEvents = {calendarEvent("later", start + 600, start + 1200),
                                     calendarEvent("running", start - 300, start + 1800)};
    host.statusMessage = QStringLiteral("An earlier failure.");
    QStringList ids;
    for (const CalendarEventSnapshot &event : runBlocking(actions->calendarCandidates(plannedMeetingID)))
        ids.append(event.id);
    EXPECT_EQ(ids, (QStringList{"running", "later"}));
    EXPECT_TRUE(settings->meetingCalendarLinking());
    EXPECT_EQ(host.statusMessage, std::nullopt);
}

TEST_F(MeetingLibraryActions, CandidatesWithoutAccessOptInAndExplain)
{
    saved();
    // Refused by the probe, the request ends before the adapter is queried. In the second half the
    // probe agrees and the adapter refuses, and then the linker's text is shown.
    probe.calendarStore = false;
    EXPECT_TRUE(runBlocking(actions->calendarCandidates(plannedMeetingID)).isEmpty());
    EXPECT_TRUE(settings->meetingCalendarLinking()) << "asking is the opt-in, even when access is then denied";
    EXPECT_EQ(host.statusMessage, calendarDenied);
    EXPECT_EQ(calendarAdapter->queries, 0);

    probe.calendarStore = true;
    calendarAdapter->access = false;
    EXPECT_TRUE(runBlocking(actions->calendarCandidates(plannedMeetingID)).isEmpty());
    EXPECT_EQ(host.statusMessage, CalendarLinkerError::description(CalendarLinkerError::Kind::permissionRequired));
}

TEST_F(MeetingLibraryActions, CandidatesAreDroppedSilentlyWhenThingsChangeWhileAccessIsAsked)
{
    saved();
    calendarAdapter->storedEvents = {calendarEvent("sync", plannedMeeting().startedAt, plannedMeeting().startedAt)};
    struct Case {
        const char *name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"linking switched off", [this] { settings->setMeetingCalendarLinking(false); }},
        {"signed out", [this] { host.live = false; }},
        {"epoch changed", [this] { host.currentEpoch = QUuid::createUuid(); }},
        {"meeting deleted", [this] { store->deleteMeeting(plannedMeetingID); }},
    };
    for (const Case &c : cases) {
        // The last case deletes the meeting and another signs out, so each round restores the
        // record, the live flag and the counter before it asks.
        saved();
        host.live = true;
        host.statusChanges = 0;
        // The call already runs up to its first wait: it opts in and clears the status, which is
        // the one change expected below. The change in meanwhile therefore falls between the start
        // and the answer about access.
        auto request = actions->calendarCandidates(plannedMeetingID);
        c.meanwhile();
        EXPECT_TRUE(runBlocking(request).isEmpty()) << c.name;
        EXPECT_EQ(host.statusChanges, 1) << c.name << ": only the clearing at the start";
    }
    // Checked over all the cases together: the conditions are tested again after access is given
    // and before any event is read.
    EXPECT_EQ(calendarAdapter->queries, 0);
}

TEST_F(MeetingLibraryActions, LinkingStoresTheEventAndNoEventRemovesIt)
{
    saved();
    const CalendarEventSnapshot event = calendarEvent("sync", 1, 2);
    actions->linkCalendar(plannedMeetingID, event);
    EXPECT_EQ(store->record(plannedMeetingID)->calendarLink, event);
    EXPECT_EQ(host.publications, 1);
    // No event is a real request to remove the link, not a missing argument to ignore, and it is
    // saved and published like a link.
    actions->linkCalendar(plannedMeetingID, std::nullopt);
    EXPECT_EQ(store->record(plannedMeetingID)->calendarLink, std::nullopt);
    EXPECT_EQ(host.records, store->allRecords());
}

TEST_F(MeetingLibraryActions, ReminderListsAskForAccessAndAnEmptyListIsNoFailure)
{
    // The probe's calendarStore switch also governs reminders, but the text shown is the one about
    // Reminders.
    probe.calendarStore = false;
    EXPECT_TRUE(runBlocking(actions->reminderLists()).isEmpty());
    EXPECT_EQ(host.statusMessage, remindersDenied);

    probe.calendarStore = true;
    EXPECT_EQ(runBlocking(actions->reminderLists()).size(), 1);
    remindersAdapter->lists.clear();
    // An empty answer has two meanings here, and the status tells them apart: cleared when there
    // are no lists, filled when access was refused.
    host.statusMessage = QStringLiteral("An earlier failure.");
    EXPECT_TRUE(runBlocking(actions->reminderLists()).isEmpty());
    EXPECT_EQ(host.statusMessage, std::nullopt);

    remindersAdapter->access = false;
    EXPECT_TRUE(runBlocking(actions->reminderLists()).isEmpty());
    EXPECT_EQ(host.statusMessage,
              RemindersWriteBackError::description(RemindersWriteBackError::Kind::permissionRequired));
}

TEST_F(MeetingLibraryActions, AddingRemindersCountsWhatHappened)
{
    saved();
    EXPECT_EQ(runBlocking(actions->addReminders(plannedMeetingID, {}, "work")), std::nullopt);
    EXPECT_EQ(host.statusChanges, 0) << "an empty selection shows nothing";

    // The third creation fails. Items are written in the order of the notes (deck, room, call), so
    // it is the call that is missing.
    remindersAdapter->failingCreations = {3};
    const std::optional<MeetingReminderWriteResult> result = runBlocking(
        actions->addReminders(plannedMeetingID, {deckItemID, roomItemID, callItemID}, "work"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcomes.size(), 3);
    EXPECT_EQ(host.statusMessage, "2 added, 0 already present, 1 could not be saved.");
    EXPECT_EQ(remindersAdapter->reminders[0].marker,
              RemindersWriteBack::marker(host.account, plannedMeetingID, deckItemID));

    // The fake goes on counting, so this run's single creation is the fourth and succeeds. The
    // deck and the room are recognized by their markers, which gives 1 added and 2 already
    // present.
    const std::optional<MeetingReminderWriteResult> again = runBlocking(
        actions->addReminders(plannedMeetingID, {deckItemID, roomItemID, callItemID}, "work"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(host.statusMessage, "1 added, 2 already present, 0 could not be saved.")
        << "a retry creates only the item that failed";
}

TEST_F(MeetingLibraryActions, ANewSummaryDuringTheRunCancelsItAndKeepsWhatWasAdded)
{
    saved();
    // Stands for a summary that is regenerated after the first reminder was saved. The chosen
    // items belong to the old notes, so the run must stop before the second one; the guard on the
    // count keeps the replacement to one time.
    remindersAdapter->afterCreate = [this](int creation) {
        if (creation != 1)
            return;
        MeetingRecord regenerated = *store->record(plannedMeetingID);
        regenerated.notes->overview = QStringLiteral("A new summary.");
        store->save(regenerated);
    };
    EXPECT_EQ(runBlocking(actions->addReminders(plannedMeetingID, {deckItemID, roomItemID}, "work")), std::nullopt);
    EXPECT_EQ(host.statusMessage, remindersCancelled);
    EXPECT_EQ(remindersAdapter->reminders.size(), 1);
    // The cancelled run must release the write-back, or a retry would be told that it is busy.
    EXPECT_FALSE(reminders.isWriting());
}

TEST_F(MeetingLibraryActions, ASecondRunWhileOneIsAddingShowsTheBusyText)
{
    saved();
    // The gate holds the first run inside its lookup. Waiting for lookupWaiting makes sure that it
    // got there before the second run begins; the second is turned away without waiting for the
    // gate.
    remindersAdapter->lookupGate.emplace();
    auto first = actions->addReminders(plannedMeetingID, {deckItemID}, "work");
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return remindersAdapter->lookupWaiting; }));
    EXPECT_EQ(runBlocking(actions->addReminders(plannedMeetingID, {roomItemID}, "work")), std::nullopt);
    EXPECT_EQ(host.statusMessage, "Action items are already being added. Wait for that operation to finish.");
    remindersAdapter->lookupGate->set();
    EXPECT_TRUE(runBlocking(first).has_value());
    EXPECT_EQ(host.statusMessage, "1 added, 0 already present, 0 could not be saved.");
}

TEST_F(MeetingLibraryActions, AResultForAReplacedCoordinatorIsDroppedSilently)
{
    saved();
    // The reminder is saved and then the coordinator is replaced. Unlike a new summary, this shows
    // no message, because the status would now belong to another coordinator; the reminder itself
    // stays.
    remindersAdapter->afterCreate = [this](int) { host.currentEpoch = QUuid::createUuid(); };
    host.statusChanges = 0;
    EXPECT_EQ(runBlocking(actions->addReminders(plannedMeetingID, {deckItemID}, "work")), std::nullopt);
    EXPECT_EQ(host.statusChanges, 0);
    EXPECT_EQ(remindersAdapter->reminders.size(), 1);
}

} // namespace vrell::testing
