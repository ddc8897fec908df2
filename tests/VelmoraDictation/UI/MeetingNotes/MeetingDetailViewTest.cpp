/*
 * Tests the meeting detail page: the tab it opens on, its title, export and delete menus, banners,
 * recording section and sheets. The fixture opens a page on a record, over a fake coordinator and
 * with fake transcript and coach views; tests then hand it newer records through setRecord or
 * trigger its actions and read what reached the coordinator. A group of tests covers run(), which
 * holds one cancellable operation at a time. An operation's handle can outlive the page, and
 * finishing it clears the page's fields in a later turn of the event loop, so checks wait with
 * qWait(0) in between.
 */
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "FakeMeetingNotesCoordinator.h"
#include "FocusVisibility.h"
#include "MeetingFixtures.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/MeetingNotes/FirstFittingStack.h"
#include "UI/MeetingNotes/MeetingRecordView.h"
#include "UI/MeetingNotes/MeetingRecordingPlayer.h"
#include "UI/MeetingNotes/MeetingRecordingSection.h"
#include "UI/MeetingNotes/MeetingStateBanners.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using namespace testing;
using Tab = MeetingDetailView::DetailTab;
using S = MeetingStatus;

// Stands in for the transcript and summary views other parts draw; counts
// the record values it is handed.
class FakeRecordView final : public MeetingRecordView {
public:
    void setRecord(const MeetingRecord &record) override
    {
        shown = record;
        ++updates;
    }
    MeetingRecord shown;
    int updates = 0;
};

class MeetingDetailViewTest : public ::testing::Test {
protected:
    // Replaces the page on each call, so references and pointers taken from an earlier page must
    // not be used afterwards.
    MeetingDetailView &view(const MeetingRecord &record)
    {
        MeetingDetailHostedViews hosted;
        hosted.transcript = [this](const MeetingRecord &shown, const QSet<QUuid> &, auto) {
            transcript = new FakeRecordView;
            // Set directly and not through setRecord, so updates counts only the values that
            // arrive after opening.
            transcript->shown = shown;
            return transcript;
        };
        hosted.coach = [](MeetingNotesCoordinating &, const QUuid &) { return new QLabel(QStringLiteral("coach")); };
        m_view = std::make_unique<MeetingDetailView>(coordinator, record, hosted);
        m_view->resize(800, 600);
        m_view->show();
        return *m_view;
    }

    static MeetingRecord withStatus(S status)
    {
        MeetingRecord record = meeting(idA, 0, QStringLiteral("Planning"));
        record.status = status;
        // 65 seconds give the length 1:05 in the expected texts.
        record.endedAt = 65;
        return record;
    }

    static QStringList titles(const QMenu *menu)
    {
        QStringList list;
        for (const QAction *action : menu->actions())
            list << action->text();
        return list;
    }

    FakeMeetingNotesCoordinator coordinator;
    FakeRecordView *transcript = nullptr;
    std::unique_ptr<MeetingDetailView> m_view;
};

TEST_F(MeetingDetailViewTest, OpensOnTheTabTheStatusCallsFor)
{
    // Recording and paused open on Transcript with the coach and cannot be deleted. Summarizing
    // already opens on Summary without the coach, but deleting stays off until the meeting has
    // completed, failed or been cancelled.
    const struct {
        S status;
        Tab tab;
        bool coach;
        const char *length;
        bool deletable;
        const char *moreHelp;
    } cases[] = {
        {S::recording, Tab::transcript, true, "1:05 \u00B7 Recording", false, "Finish the meeting before deleting it"},
        {S::paused, Tab::transcript, true, "1:05 \u00B7 Microphone paused", false,
         "Finish the meeting before deleting it"},
        {S::summarizing, Tab::summary, false, "1:05 \u00B7 Writing summary", false,
         "Finish the meeting before deleting it"},
        {S::completed, Tab::summary, false, "1:05 \u00B7 Saved", true, "More meeting actions"},
        {S::failed, Tab::summary, false, "1:05 \u00B7 Needs attention", true, "More meeting actions"},
        {S::cancelled, Tab::summary, false, "1:05 \u00B7 Stopped", true, "More meeting actions"},
    };
    for (const auto &c : cases) {
        MeetingDetailView &detail = view(withStatus(c.status));
        EXPECT_EQ(detail.tab(), c.tab);
        EXPECT_EQ(detail.tabButton(c.tab)->isChecked(), true);
        EXPECT_EQ(detail.coachPanel() != nullptr, c.coach);
        EXPECT_EQ(detail.lengthAndStatus(), QString::fromUtf8(c.length));
        EXPECT_EQ(detail.durationLabel()->font().styleHint(), QFont::Monospace) << "digits of equal width";
        EXPECT_NE(detail.statusLabel()->font().styleHint(), QFont::Monospace) << "the status in the text's font";
        EXPECT_EQ(detail.deleteAction()->isEnabled(), c.deletable);
        EXPECT_EQ(detail.moreButton()->toolTip(), QString::fromUtf8(c.moreHelp));
    }
}

TEST_F(MeetingDetailViewTest, NewValuesOfTheMeetingKeepTheTabAndReachTheHostedViews)
{
    MeetingDetailView &detail = view(withStatus(S::recording));
    ASSERT_NE(transcript, nullptr);
    MeetingRecord finished = withStatus(S::completed);
    detail.setRecord(finished);
    // A page first opened on a completed meeting would show Summary; one that is already open
    // stays where the reader is.
    EXPECT_EQ(detail.tab(), Tab::transcript);
    EXPECT_EQ(transcript->updates, 1);
    EXPECT_EQ(transcript->shown.status, S::completed);
    EXPECT_EQ(detail.coachPanel(), nullptr);
    EXPECT_TRUE(detail.deleteAction()->isEnabled());

    detail.tabButton(Tab::summary)->click();
    EXPECT_EQ(detail.tab(), Tab::summary);
    // Each value limits the title to its lines again, without piling limits up.
    detail.setRecord(withStatus(S::failed));
    EXPECT_EQ(detail.titleLabel()->findChildren<QObject *>(QStringLiteral("lineLimit")).size(), 1);
}

// A live meeting opens on the Transcript tab once; shown again (the page
// left and visited anew), it keeps the tab the user chose.
TEST_F(MeetingDetailViewTest, ALiveMeetingKeepsTheChosenTabWhenShownAgain)
{
    MeetingDetailView &detail = view(withStatus(S::recording));
    ASSERT_EQ(detail.tab(), Tab::transcript);
    // Differs from the tab a recording opens on, so a second automatic choice on show() would be
    // noticed.
    detail.tabButton(Tab::summary)->click();
    detail.hide();
    detail.show();
    EXPECT_EQ(detail.tab(), Tab::summary);
}

TEST_F(MeetingDetailViewTest, TitleIsPlainTextWithItsFullTextAsHelp)
{
    MeetingDetailView &detail = view(meeting(idA, 0, QStringLiteral("<i>Offsite</i>")));
    EXPECT_EQ(detail.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail.titleLabel()->text(), QStringLiteral("<i>Offsite</i>"));
    // Qt may read a tooltip as rich text, so the title is escaped for it, while the label itself
    // is set to plain text and takes the title unchanged.
    EXPECT_EQ(detail.titleLabel()->toolTip(),
              QStringLiteral("<p style=\"white-space:pre-wrap\">&lt;i&gt;Offsite&lt;/i&gt;</p>"));
    EXPECT_EQ(detail.dateAndLength()->currentIndex(), 0);
}

TEST(MeetingDetailFittingStack, ShowsTheFirstArrangementThatFits)
{
    FirstFittingStack stack;
    auto *wide = new QLabel(QStringLiteral("A date · and a length side by side"));
    auto *narrow = new QLabel(QStringLiteral("Stacked"));
    stack.addArrangement(wide);
    stack.addArrangement(narrow);
    // Ten pixels to spare selects the wide label, one pixel too few the narrow one.
    stack.resize(wide->sizeHint().width() + 10, 30);
    stack.show();
    EXPECT_EQ(stack.current(), wide);
    stack.resize(wide->sizeHint().width() - 1, 30);
    EXPECT_EQ(stack.current(), narrow);
    EXPECT_EQ(stack.currentIndex(), 1);
    stack.resize(2, 30);
    EXPECT_EQ(stack.current(), narrow) << "the last one when none fits";
    // An exact fit counts, and widening brings the first arrangement back, so the choice is made
    // anew on each resize.
    stack.resize(wide->sizeHint().width(), 30);
    EXPECT_EQ(stack.current(), wide);
}

TEST_F(MeetingDetailViewTest, ExportMenusListEveryFormat)
{
    // Without the title argument the record has neither lines nor notes, so there is nothing to
    // export. Either one is enough: a single line below, notes alone at the end.
    MeetingRecord empty = meeting(idA, 0);
    EXPECT_FALSE(view(empty).exportButton()->isEnabled());
    MeetingRecord spoken = empty;
    spoken.segments = {segment(QStringLiteral("you"), 0, QStringLiteral("hi"))};
    MeetingDetailView &detail = view(spoken);
    EXPECT_TRUE(detail.exportButton()->isEnabled());
    EXPECT_EQ(detail.exportButton()->toolTip(), QStringLiteral("Save or copy this meeting"));
    EXPECT_EQ(detail.exportButton()->accessibleName(), QStringLiteral("Export meeting"));

    const QMenu *menu = detail.exportButton()->menu();
    ASSERT_EQ(titles(menu), (QStringList{QStringLiteral("Save to file"), QStringLiteral("Copy")}));
    QMenu *save = menu->actions()[0]->menu();
    QMenu *copy = menu->actions()[1]->menu();
    // The ellipsis marks entries that ask for more, here a file; copying needs nothing further.
    EXPECT_EQ(titles(save), (QStringList{"Plain text\u2026", "Markdown\u2026", "SubRip subtitles\u2026", "CSV\u2026"}));
    EXPECT_EQ(titles(copy), (QStringList{"Plain text", "Markdown", "SubRip subtitles", "CSV"}));
    // Index 2 is SubRip, passed on as srt, and index 3 is CSV, passed on as csv.
    save->actions()[2]->trigger();
    copy->actions()[3]->trigger();
    EXPECT_EQ(coordinator.calls, (QStringList{QStringLiteral("export:srt"), QStringLiteral("copyExport:csv")}));

    MeetingRecord notesOnly = meeting(idA, 0, QStringLiteral("Notes"));
    EXPECT_TRUE(view(notesOnly).exportButton()->isEnabled());
}

TEST_F(MeetingDetailViewTest, DeleteAsksFirstAndCancelsTheRunningOperation)
{
    MeetingDetailView &detail = view(withStatus(S::completed));
    bool answer = false;
    int asked = 0;
    // Takes the place of the message box. It reads answer by reference, so changing that variable
    // later changes the reply.
    detail.setDeleteConfirmation([&](QWidget *) {
        ++asked;
        return answer;
    });
    detail.deleteAction()->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(coordinator.deleted.isEmpty());

    // The action drops its handle without finishing it, and the operation still counts as running
    // until something cancels it.
    detail.run(QStringLiteral("calendar"), [](MeetingOperationHandle) {});
    ASSERT_TRUE(detail.operationKind());
    answer = true;
    detail.deleteAction()->trigger();
    EXPECT_EQ(coordinator.deleted, QList<QUuid>{QUuid(idA)});
    // Confirming the delete also clears the running operation at once, with no turn of the event
    // loop in between.
    EXPECT_FALSE(detail.operationKind());
    EXPECT_FALSE(detail.hasOperation());
}

TEST_F(MeetingDetailViewTest, ConfirmationThatOutlivesTheViewStillDeletesSafely)
{
    MeetingDetailView &detail = view(withStatus(S::completed));
    detail.setDeleteConfirmation([this](QWidget *) {
        // Destroys the page while its own requestDelete is still waiting for the answer. What
        // follows there must use nothing of the page, yet the meeting is deleted since the answer
        // was yes.
        m_view.reset();
        return true;
    });
    detail.requestDelete();
    EXPECT_EQ(coordinator.deleted, QList<QUuid>{QUuid(idA)});
}

TEST_F(MeetingDetailViewTest, OneOperationAtATime)
{
    MeetingDetailView &detail = view(withStatus(S::completed));
    // The handles are kept outside the actions so that the test can end each operation when it
    // chooses.
    std::optional<MeetingOperationHandle> first;
    std::optional<MeetingOperationHandle> second;
    detail.run(QStringLiteral("lists"), [&](MeetingOperationHandle handle) { first = handle; });
    const QUuid firstID = *detail.operationID();
    detail.run(QStringLiteral("reminders"), [&](MeetingOperationHandle handle) { second = handle; });
    // A new operation replaces the running one and is not refused; the old handle learns of it
    // through isCancelled().
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    EXPECT_NE(*detail.operationID(), firstID);

    // The replaced operation's late end changes nothing.
    first->finish();
    QTest::qWait(0);
    EXPECT_EQ(detail.operationKind(), QStringLiteral("reminders"));

    second->finish();
    EXPECT_EQ(detail.operationKind(), QStringLiteral("reminders")) << "cleared only in a later turn";
    QTest::qWait(0);
    EXPECT_FALSE(detail.operationKind());
    EXPECT_FALSE(detail.operationID());
    EXPECT_FALSE(detail.hasOperation());

    // An action that ends without waiting still clears the fields.
    detail.run(QStringLiteral("summary"), [](MeetingOperationHandle handle) { handle.finish(); });
    // finish() ran inside run() here, and the kind is still readable afterwards because clearing
    // waits for a later turn.
    EXPECT_EQ(detail.operationKind(), QStringLiteral("summary"));
    QTest::qWait(0);
    EXPECT_FALSE(detail.operationKind());
}

TEST_F(MeetingDetailViewTest, AnOperationEndingAfterTheViewIsGoneTouchesNothing)
{
    std::optional<MeetingOperationHandle> pending;
    view(withStatus(S::completed)).run(QStringLiteral("calendar"), [&](MeetingOperationHandle handle) {
        pending = handle;
    });
    m_view.reset();
    EXPECT_TRUE(pending->isCancelled());
    pending->finish();
    // Gives anything queued by the late finish() a turn to run, where a touch of the destroyed
    // page could show up.
    QTest::qWait(0);
}

TEST_F(MeetingDetailViewTest, HidingTheViewCancelsItsOperation)
{
    MeetingDetailView &detail = view(withStatus(S::completed));
    detail.run(QStringLiteral("calendar"), [](MeetingOperationHandle) {});
    detail.hide();
    EXPECT_FALSE(detail.operationKind());
}

// The Summary/Transcript switch is one Tab stop, on the tab shown.
TEST_F(MeetingDetailViewTest, TabReachesTheShownTab)
{
    const KeyboardAccess access;
    MeetingDetailView &detail = view(withStatus(S::completed));
    // Keyboard focus is only reported in an active window, so the page has to be shown and
    // activated first.
    ASSERT_TRUE(testing::showActive(detail));
    QPushButton *summary = nullptr;
    QPushButton *transcriptTab = nullptr;
    for (QPushButton *button : detail.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Summary"))
            summary = button;
        if (button->text() == QStringLiteral("Transcript"))
            transcriptTab = button;
    }
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(transcriptTab, nullptr);
    // Transcript is picked because it is the second button: if the Tab key landed by order and not
    // by the shown tab, focus would go to Summary.
    detail.setTab(MeetingDetailView::DetailTab::transcript);
    ASSERT_TRUE(transcriptTab->isChecked());
    QWidget *before = testing::tabStopBefore(*summary);
    ASSERT_NE(before, nullptr);
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(transcriptTab->hasFocus());
    QTest::keyClick(transcriptTab, Qt::Key_Left);
    EXPECT_EQ(detail.tab(), MeetingDetailView::DetailTab::summary);
    EXPECT_TRUE(summary->hasFocus());
}

TEST_F(MeetingDetailViewTest, MinimisingTheWindowKeepsItsOperation)
{
    // The window system hides a minimised window's contents, not the window.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->addWidget(&view(withStatus(S::completed)));
    // The layout has made window the page's parent, so window deletes it; release() keeps the
    // fixture from deleting it a second time.
    MeetingDetailView *detail = m_view.release();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vrell::testing::scaledMilliseconds(5000)));
    detail->run(QStringLiteral("summary"), [](MeetingOperationHandle) {});
    window.setWindowState(Qt::WindowMinimized);
    // Waits until Qt has unmapped the page. It is then off screen but was not hidden by the
    // program, and that difference keeps the operation, which hide() would cancel.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !detail->testAttribute(Qt::WA_Mapped); }));
    EXPECT_EQ(detail->operationKind(), QStringLiteral("summary"));
}

TEST_F(MeetingDetailViewTest, SelectedActionsDropItemsThatAreGone)
{
    // A title gives the record notes, which the lines below dereference.
    MeetingRecord record = meeting(idA, 0, QStringLiteral("Notes"));
    MeetingActionItem kept, gone;
    kept.id = QUuid::createUuid();
    gone.id = QUuid::createUuid();
    record.notes->actionItems = {kept, gone};
    MeetingDetailView &detail = view(record);
    detail.setSelectedActions({kept.id, gone.id});
    record.notes->actionItems = {kept};
    detail.setRecord(record);
    EXPECT_EQ(detail.selectedActions(), QSet<QUuid>{kept.id});
    // Without notes there are no action items left, so the whole selection goes.
    record.notes.reset();
    detail.setRecord(record);
    EXPECT_TRUE(detail.selectedActions().isEmpty());
}

TEST_F(MeetingDetailViewTest, BannersFollowTheStatusAndFailure)
{
    // Progress and failure are independent: transcribing with a failure message shows both. A
    // failed meeting shows the failure banner only when the message has text; an empty one counts
    // like none.
    const struct {
        S status;
        std::optional<QString> failure;
        bool progress;
        const char *title;
        const char *detail;
        bool failed;
    } cases[] = {
        {S::recording, std::nullopt, true, "Recording", "Open Transcript to follow along as recognition finishes.",
         false},
        {S::paused, std::nullopt, true, "Microphone paused", "Open Transcript to follow along as recognition finishes.",
         false},
        {S::summarizing, std::nullopt, true, "Writing summary",
         "You can read and export the transcript while Vrell finishes on this Mac.", false},
        {S::transcribing, QStringLiteral("The microphone stopped."), true, "Finishing transcript",
         "You can read and export the transcript while Vrell finishes on this Mac.", true},
        {S::failed, QStringLiteral("The microphone stopped."), false, "", "", true},
        {S::failed, QString(), false, "", "", false},
        {S::completed, std::nullopt, false, "", "", false},
    };
    for (const auto &c : cases) {
        MeetingRecord record = withStatus(c.status);
        record.failureMessage = c.failure;
        MeetingDetailView &detail = view(record);
        // Live statuses open on Transcript, so Summary is chosen for every case to compare the
        // banners in the same place.
        detail.setTab(Tab::summary);
        MeetingStateBanners *banners = detail.banners();
        EXPECT_EQ(banners->progressBanner()->isVisible(), c.progress);
        if (c.progress) {
            EXPECT_EQ(banners->progressTitle()->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(banners->progressDetail()->text(), QString::fromUtf8(c.detail));
        }
        EXPECT_EQ(banners->failureBanner()->isVisible(), c.failed);
        if (c.failed) {
            EXPECT_EQ(banners->failureText()->text(), QStringLiteral("The microphone stopped."));
        }
    }
    // m_view is the page of the last case, opened without the extra constructor argument that
    // makes the border stronger, 0.3 in place of 0.1.
    EXPECT_DOUBLE_EQ(m_view->banners()->failureBorder(), 0.1);
    MeetingDetailView contrasted(coordinator, withStatus(S::failed), {}, true);
    EXPECT_DOUBLE_EQ(contrasted.banners()->failureBorder(), 0.3);
}

TEST_F(MeetingDetailViewTest, RecordingSectionByStatusAndKeptFiles)
{
    const QString you = QStringLiteral("/recordings/you.caf");
    const QString others = QStringLiteral("/recordings/others.caf");
    // The player needs a finished meeting and at least one kept file; one track is enough. A
    // recording not kept and one whose files are gone get different notes, and an expiry date is
    // shown only next to a player, so the fourth case has a date but no expiry label.
    const struct {
        S status;
        bool kept;
        std::optional<QString> youFile, othersFile;
        std::optional<double> expires;
        std::optional<QString> note;
        bool player;
        bool expiry;
    } cases[] = {
        {S::recording, true, you, others, std::nullopt, std::nullopt, false, false},
        {S::summarizing, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
        {S::completed, false, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("No recording saved"), false,
         false},
        {S::completed, true, std::nullopt, std::nullopt, 1e8, QStringLiteral("Recording no longer available"), false,
         false},
        {S::completed, true, std::nullopt, others, std::nullopt, std::nullopt, true, false},
        {S::cancelled, true, you, others, 1e8, std::nullopt, true, true},
    };
    for (const auto &c : cases) {
        // The coordinator is shared by all cases, so files from the one before must go first.
        coordinator.trackFiles.clear();
        if (c.youFile)
            coordinator.trackFiles[{QUuid(idA), MeetingTrack::you}] = *c.youFile;
        if (c.othersFile)
            coordinator.trackFiles[{QUuid(idA), MeetingTrack::others}] = *c.othersFile;
        MeetingRecord record = withStatus(c.status);
        record.recordingKept = c.kept;
        record.recordingExpiresAt = c.expires;
        MeetingRecordingSection *section = view(record).recordingSection();
        EXPECT_EQ(section->noteTitle(), c.note);
        EXPECT_EQ(section->player() != nullptr, c.player);
        EXPECT_EQ(section->expiryLabel() != nullptr, c.expiry);
        if (c.player) {
            // The you track has a button only when its file exists, as the player can also hold
            // the others track alone.
            EXPECT_EQ(section->player()->trackButton(MeetingTrack::you) != nullptr, c.youFile.has_value());
        }
    }
}

TEST_F(MeetingDetailViewTest, NewValuesKeepTheShownPlayer)
{
    coordinator.trackFiles[{QUuid(idA), MeetingTrack::you}] = QStringLiteral("/recordings/you.caf");
    MeetingRecord record = withStatus(S::completed);
    record.recordingKept = true;
    MeetingDetailView &detail = view(record);
    MeetingRecordingPlayer *player = detail.recordingSection()->player();
    ASSERT_NE(player, nullptr);
    // A new speaker name changes the record but not its files, so the same player object must
    // remain and not a rebuilt one.
    record.roster.insert(QStringLiteral("s1"), QStringLiteral("Kim"));
    detail.setRecord(record);
    EXPECT_EQ(detail.recordingSection()->player(), player);
}

TEST_F(MeetingDetailViewTest, SheetPiecesShowPlainText)
{
    std::unique_ptr<QWidget> header(
        MeetingDetailView::sheetHeader(QStringLiteral("<b>Link</b>"), QStringLiteral("Sub")));
    const QList<QLabel *> labels = header->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("<b>Link</b>"));
    std::unique_ptr<QWidget> message(MeetingDetailView::sheetMessage(QStringLiteral("Loading"), true));
    EXPECT_EQ(message->findChildren<QLabel *>().value(0)->text(), QStringLiteral("Loading"));
}

TEST(MeetingDeleteConfirmation, ReturnKeepsTheMeeting)
{
    QWidget window;
    window.show();
    bool pressed = false;
    // confirmDeleteWithMessageBox blocks in the box's own event loop, so the key press is queued
    // before the call and arrives once the box is modal.
    QTimer::singleShot(0, [&pressed] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Return);
        pressed = true;
    });
    // Return presses the default button, and the false result shows that the default is to keep
    // the meeting.
    EXPECT_FALSE(MeetingDetailView::confirmDeleteWithMessageBox(&window));
    // A failed ASSERT leaves only the lambda, so this flag confirms that the key was really sent.
    EXPECT_TRUE(pressed);
}

} // namespace
} // namespace vrell
