/*
 * Tests the transcript view through its model, delegate, list and controls: speaker chips, clock
 * texts, search, empty states, source marks, renaming and following a live meeting. Most tests
 * fill the fixture's record, let view() build the widget from it and then read rows or click
 * controls. Changes to the record reach an existing view through update() or setRecord. The last
 * test puts the view into the whole meeting notes page, where lines arrive from a fake coordinator
 * instead.
 */
#include "FakeMeetingNotesCoordinator.h"
#include "MeetingSetupDoubles.h"
#include "TranscriptFixtures.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/MeetingNotes/MeetingDetailView.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingTranscriptDelegate.h"
#include "UI/MeetingNotes/MeetingTranscriptList.h"
#include "UI/MeetingNotes/MeetingTranscriptModel.h"
#include "UI/MeetingNotes/TranscriptPresentation.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace vrell {
namespace {

using testing::meeting;
using testing::segment;
using Model = MeetingTranscriptModel;

class TranscriptViewTest : public testing::TranscriptViewFixture {
protected:
    // Asks whether the widget would be visible if the view were, so the answer does not depend on
    // the window itself being on screen.
    bool shows(QWidget *widget) { return widget->isVisibleTo(&view()); }
    // Rows count the lines left after the search and in order of start, so a row number need not
    // be the position in record.segments.
    QModelIndex row(int number) { return view().model()->index(number); }
};

// Six lines with "you" twice give five speakers. They are sorted by id, so Zoe as speaker:1 comes
// before Ada as speaker:2.
TEST_F(TranscriptViewTest, SpeakersInIdOrderOnlySeparatedNamedOnesRenameable)
{
    record.roster.insert(QStringLiteral("speaker:2"), QStringLiteral("Ada"));
    record.roster.insert(QStringLiteral("speaker:1"), QStringLiteral("Zoe"));
    for (const QString &id : {QStringLiteral("you"), QStringLiteral("speaker:2"), QStringLiteral("others"),
                              QStringLiteral("speaker:1"), QStringLiteral("speaker:9"), QStringLiteral("you")})
        record.segments.append(segment(id, double(record.segments.size()), QStringLiteral("words")));

    EXPECT_EQ(TranscriptPresentation::speakers(record),
              (QStringList{QStringLiteral("others"), QStringLiteral("speaker:1"), QStringLiteral("speaker:2"),
                           QStringLiteral("speaker:9"), QStringLiteral("you")}));
    const QList<QWidget *> &chips = view().speakerChips();
    ASSERT_EQ(chips.size(), 5);
    QStringList kinds;
    // The kind of widget shows whether a speaker can be renamed: the two ids in the roster become
    // buttons, the other three do not.
    for (QWidget *chip : chips)
        kinds << (qobject_cast<QPushButton *>(chip) ? QStringLiteral("button") : QStringLiteral("label"));
    EXPECT_EQ(kinds,
              (QStringList{QStringLiteral("label"), QStringLiteral("button"), QStringLiteral("button"),
                           QStringLiteral("label"), QStringLiteral("label")}));
    EXPECT_EQ(chips[1]->accessibleName(), QStringLiteral("Rename speaker Zoe"));
    EXPECT_EQ(chips[1]->toolTip(), QStringLiteral("Rename Zoe"));
    // An id the roster does not know shows as itself and is not separated.
    EXPECT_EQ(chips[3]->toolTip(), QStringLiteral("Voices not separated"));
    EXPECT_EQ(chips[3]->accessibleName(), QStringLiteral("Others, voices not separated"));
    EXPECT_EQ(chips[4]->toolTip(), QStringLiteral("Your microphone"));
    EXPECT_EQ(chips[4]->accessibleName(), QStringLiteral("You, your microphone"));

    // The third chip is Ada's. The host must be given the id, not the name shown, because the
    // roster is keyed by id.
    qobject_cast<QPushButton *>(chips[2])->click();
    EXPECT_EQ(renamed, QStringList{QStringLiteral("speaker:2")});
}

TEST_F(TranscriptViewTest, ClockTextsOfLines)
{
    // 3725.4 seconds are one hour, two minutes and 5.4 seconds, shown as 1:02:05 with the fraction
    // dropped. 65 gives 1:05 without an hour, and a start below zero is shown as 0:00.
    record.segments = {segment(QStringLiteral("you"), 3725.4, QStringLiteral("late")),
                       segment(QStringLiteral("others"), 65, QStringLiteral("early")),
                       segment(QStringLiteral("others"), -3, QStringLiteral("odd"))};
    view();
    // Ordered by start.
    EXPECT_EQ(row(0).data(Model::clockRole).toString(), QStringLiteral("0:00"));
    EXPECT_EQ(row(1).data(Model::clockRole).toString(), QStringLiteral("1:05"));
    EXPECT_EQ(row(2).data(Model::clockRole).toString(), QStringLiteral("1:02:05"));
    EXPECT_EQ(row(2).data(Qt::AccessibleTextRole).toString(), QStringLiteral("You, At 1:02:05, late"));
}

TEST_F(TranscriptViewTest, MatchCountOnAFinishedMeeting)
{
    // The two lines spell the word with a small and a capital letter, so a count of 2 shows that
    // case is ignored.
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("budget review")),
                       segment(QStringLiteral("others"), 2, QStringLiteral("Budget again"))};
    view().setSearch(QStringLiteral("budget"));
    EXPECT_TRUE(shows(view().matchCountLabel()));
    EXPECT_EQ(view().matchCountLabel()->text(), QStringLiteral("2 matches"));
    EXPECT_FALSE(shows(view().followCheckBox()));
    view().setSearch(QStringLiteral("review"));
    EXPECT_EQ(view().matchCountLabel()->text(), QStringLiteral("1 match"));
    // Called directly to check the plural for a larger number without building twelve lines.
    EXPECT_EQ(TranscriptPresentation::matchCount(12), QStringLiteral("12 matches"));
    view().setSearch(QString());
    EXPECT_FALSE(shows(view().matchCountLabel()));
}

// Spaces do not filter the lines, yet the search counts as active: the clear button and the match
// count are shown.
TEST_F(TranscriptViewTest, ASearchOfSpacesShowsEveryLineButCountsAsSearching)
{
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("only line"))};
    view().searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(view().model()->rowCount(), 1);
    EXPECT_TRUE(shows(view().clearButton()));
    EXPECT_EQ(view().matchCountLabel()->text(), QStringLiteral("1 match"));

    record.status = MeetingStatus::recording;
    update();
    EXPECT_TRUE(shows(view().followCheckBox()));
    // On a live meeting the follow box stays visible during a search but cannot be used, even when
    // the search hides no line.
    EXPECT_FALSE(view().followCheckBox()->isEnabled());
}

// A missing transcript, a live meeting without speech and a search without matches each have their
// own glyph and texts. Only the last offers to clear the search.
TEST_F(TranscriptViewTest, EmptyStates)
{
    struct Case {
        MeetingStatus status;
        QString search;
        PhosphorGlyph glyph;
        QString title;
        QString message;
        bool clearSearch;
    };
    for (const Case &row : {
             Case{MeetingStatus::completed,
                  {},
                  PhosphorGlyph::waveform,
                  QStringLiteral("No transcript yet"),
                  QStringLiteral("No speech was transcribed for this meeting."),
                  false},
             Case{MeetingStatus::recording,
                  {},
                  PhosphorGlyph::waveform,
                  QStringLiteral("Listening for speech"),
                  QStringLiteral("New lines appear here as recognition finishes on this Mac."),
                  false},
             Case{MeetingStatus::completed, QStringLiteral("zebra"), PhosphorGlyph::magnifyingGlass,
                  QStringLiteral("No matching lines"), QStringLiteral("Try another word or a speaker\u2019s name."),
                  true},
         }) {
        SCOPED_TRACE(row.title.toStdString());
        // Drops the view of the previous case, so the next call to view() builds one from the
        // record set below and no old search remains.
        m_view.reset();
        record.status = row.status;
        // Cases without a search have no lines at all. The search case needs a line that does not
        // match, as otherwise it would look like a missing transcript.
        record.segments = row.search.isEmpty()
            ? QList<MeetingSegment>{}
            : QList<MeetingSegment>{segment(QStringLiteral("you"), 1, QStringLiteral("hello"))};
        view().setSearch(row.search);
        EXPECT_TRUE(shows(view().emptyState()));
        EXPECT_FALSE(shows(view().list()));
        EXPECT_EQ(view().emptyGlyph(), row.glyph);
        EXPECT_EQ(view().emptyTitle()->text(), row.title);
        EXPECT_EQ(view().emptyMessage()->text(), row.message);
        EXPECT_EQ(shows(view().clearSearchButton()), row.clearSearch);
        // The strip depends on the lines in the record, not on the matches, so it stays when a
        // search hides everything.
        EXPECT_EQ(shows(view().speakerStrip()), !record.segments.isEmpty());
    }
    // "Clear search" brings the lines back.
    view().clearSearchButton()->click();
    EXPECT_TRUE(view().search().isEmpty());
    EXPECT_TRUE(shows(view().list()));
    EXPECT_EQ(view().model()->rowCount(), 1);
}

TEST_F(TranscriptViewTest, ALiveMeetingWithoutLinesFollows)
{
    record.status = MeetingStatus::recording;
    EXPECT_TRUE(shows(view().followCheckBox()));
    EXPECT_TRUE(view().followCheckBox()->isChecked());
    EXPECT_EQ(view().emptyTitle()->text(), QStringLiteral("Listening for speech"));
    EXPECT_FALSE(shows(view().matchCountLabel()));
}

// The search text occurs in no line, only in the roster's name, so both lines of that speaker are
// found and the one between them is left out.
TEST_F(TranscriptViewTest, SearchMatchesTextAndSpeakerNames)
{
    record.roster.insert(QStringLiteral("speaker:1"), QStringLiteral("Marguerite"));
    record.segments = {segment(QStringLiteral("speaker:1"), 1, QStringLiteral("first")),
                       segment(QStringLiteral("you"), 2, QStringLiteral("second")),
                       segment(QStringLiteral("speaker:1"), 3, QStringLiteral("third"))};
    view().setSearch(QStringLiteral("margue"));
    ASSERT_EQ(view().model()->rowCount(), 2);
    EXPECT_EQ(row(0).data(Qt::DisplayRole).toString(), QStringLiteral("first"));
    EXPECT_EQ(row(1).data(Qt::DisplayRole).toString(), QStringLiteral("third"));
    view().clearButton()->click();
    EXPECT_EQ(view().model()->rowCount(), 3);
}

TEST_F(TranscriptViewTest, SummarySourcesAreMarked)
{
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("plain")),
                       segment(QStringLiteral("others"), 2, QStringLiteral("source"))};
    // This call creates the view, which is why the ids are passed here; the calls below return the
    // same view with these marks.
    view({record.segments[1].id});
    EXPECT_FALSE(row(0).data(Model::highlightedRole).toBool());
    EXPECT_TRUE(row(1).data(Model::highlightedRole).toBool());
    // Both rows are laid out from a top of 0, so their geometry can be looked at without regard to
    // their place in the list. A row that is not a source has a null rectangle for the mark.
    const MeetingTranscriptDelegate::Geometry plain = view().delegate()->geometry(row(0), 0);
    const MeetingTranscriptDelegate::Geometry marked = view().delegate()->geometry(row(1), 0);
    EXPECT_TRUE(plain.source.isNull());
    EXPECT_FALSE(marked.source.isNull());
    EXPECT_GT(marked.source.top(), marked.text.bottom());
}

TEST_F(TranscriptViewTest, ClickingARenameableSpeakerAsksTheHost)
{
    record.roster.insert(QStringLiteral("speaker:1"), QStringLiteral("Ada"));
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("mine")),
                       segment(QStringLiteral("speaker:1"), 2, QStringLiteral("hers"))};
    view();
    QWidget *viewport = view().list()->viewport();
    // Clicks the names in both rows. "you" is not in the roster, so only the second click may lead
    // to a request.
    for (int number : {0, 1}) {
        const QRect rect = view().list()->visualRect(row(number));
        // The geometry is worked out from the top it is given. Passing the row's own top yields
        // viewport coordinates, which the click needs.
        const QRect speaker = view().delegate()->geometry(row(number), rect.top()).speaker;
        QTest::mouseClick(viewport, Qt::LeftButton, {}, speaker.center());
    }
    EXPECT_EQ(renamed, QStringList{QStringLiteral("speaker:1")});
}

TEST_F(TranscriptViewTest, ALineOpensItsTextForSelecting)
{
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("select these words"))};
    view().list()->edit(row(0));
    // An item view makes its editors children of the viewport, so this finds the one that edit has
    // just opened.
    auto *editor = view().list()->viewport()->findChild<QTextEdit *>();
    ASSERT_NE(editor, nullptr);
    // The editor is there for selecting and copying text; it must not let the transcript be
    // changed.
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("select these words"));
    EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(TranscriptViewTest, FindShortcutFocusesTheSearch)
{
    record.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("words"))};
    // Starts with the focus in the list, so the shortcut has to work from there and really move
    // the focus.
    view().list()->setFocus();
    // On macOS Qt's ControlModifier stands for the Command key, so this is the Option-Command-F
    // named in the tooltip.
    QTest::keyClick(view().list(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return view().searchField()->hasFocus(); }, 2000));
    EXPECT_EQ(view().findButton()->toolTip(), QStringLiteral("Find in transcript (\u2325\u2318F)"));
    EXPECT_EQ(view().findButton()->accessibleName(), QStringLiteral("Find in transcript"));
    EXPECT_EQ(view().searchField()->placeholderText(), QStringLiteral("Find in transcript"));
}

TEST_F(TranscriptViewTest, NewLinesAreInsertedNotRebuilt)
{
    record.status = MeetingStatus::recording;
    addLines(3);
    view();
    // Both spies start after the view has loaded its first three lines, so they record what the
    // updates do and not the first filling.
    QSignalSpy inserted(view().model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(view().model(), &QAbstractItemModel::modelReset);
    addLines(2);
    update();
    // Two new lines arrive in a single insertion. A reset would make the list drop its selection,
    // its open editors and its scroll position.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(view().model()->rowCount(), 5);

    // A renamed speaker changes rows in place.
    record.roster.insert(QStringLiteral("others"), QStringLiteral("Guests"));
    update();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(row(1).data(Model::speakerNameRole).toString(), QStringLiteral("Guests"));
}

// A three-hour meeting: thousands of lines arrive one by one. A new line is
// measured once; the kept heights of the others serve every new layout, and
// the list keeps following the end.
TEST_F(TranscriptViewTest, FiveThousandLinesStayResponsive)
{
    record.status = MeetingStatus::recording;
    view();
    for (int index = 0; index < 5000; ++index) {
        addLines(1);
        // Calls setRecord directly because update() would also run the event loop for each of the
        // 5000 lines.
        view().setRecord(record);
        // Lets pending events through at every 250th line, 20 times in all, so layouts happen
        // during the growth and not just at its end.
        if (index % 250 == 0)
            QCoreApplication::processEvents();
    }
    QTest::qWait(0);
    EXPECT_EQ(view().model()->rowCount(), 5000);
    EXPECT_TRUE(view().followLive());
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return view().list()->isAtEnd(); }, 5000));

    // Read once the list has settled. One more line may raise the counter by exactly 1; a larger
    // step would mean that known lines were measured again.
    const qsizetype measured = view().delegate()->measuredLines();
    addLines(1);
    update();
    EXPECT_EQ(view().delegate()->measuredLines(), measured + 1);
    // The event loop still turns promptly.
    bool ticked = false;
    // A timer of zero fires on the next turn of the event loop, so a long wait here would mean
    // that the view keeps the loop busy.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return ticked; }, 5000));
}

// The host hides the tab for another one; shown again it starts afresh.
TEST_F(TranscriptViewTest, ShownAgainItStartsAfresh)
{
    record.status = MeetingStatus::recording;
    addLines(40);
    view().setSearch(QStringLiteral("Line 1"));
    view().followCheckBox()->setChecked(false);
    view().hide();
    view().show();
    QTest::qWait(0);
    EXPECT_TRUE(view().search().isEmpty());
    EXPECT_TRUE(view().searchField()->text().isEmpty());
    EXPECT_TRUE(view().followLive());
    // With following on again, no line may be left over as unseen from before the view was hidden.
    EXPECT_TRUE(view().unseenSegmentIDs().isEmpty());
    EXPECT_EQ(view().model()->rowCount(), 40);
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return view().list()->isAtEnd(); }, 2000));
}

// On the meeting notes page the live meeting opens on its transcript, and
// the lines the coordinator publishes appear as they arrive.
TEST(TranscriptViewOnThePageTest, ShowsTheCoordinatorsLiveLines)
{
    // Declared before the page and so destroyed after it; the page uses the settings and the
    // coordinator for as long as it lives.
    testing::TemporarySettings settings;
    testing::FakeMeetingNotesCoordinator coordinator;
    MeetingRecord live = meeting(testing::idA, 800000000);
    live.status = MeetingStatus::recording;
    live.segments = {segment(QStringLiteral("you"), 1, QStringLiteral("first words"))};
    coordinator.recordList = {live};
    // The record's status, the active meeting and the phase are set to agree, so the coordinator
    // describes one meeting that is being recorded.
    coordinator.activeMeeting = live.id;
    coordinator.currentPhase = MeetingCoordinatorPhase::recording;
    MeetingNotesSectionServices services;
    services.detailViews.transcript = [](const MeetingRecord &record, const QSet<QUuid> &highlighted,
                                         std::function<void(const QString &)> rename) -> MeetingRecordView * {
        return new MeetingTranscriptView(record, highlighted, std::move(rename));
    };
    MeetingNotesSection page(coordinator, settings.store, services);
    page.resize(1100, 750);
    page.show();
    page.refresh();
    QTest::qWait(0);
    ASSERT_NE(page.detail(), nullptr);
    // The loop below goes on using this pointer, so the page has to keep the same transcript view
    // while lines arrive.
    auto *transcript = page.detail()->findChild<MeetingTranscriptView *>();
    ASSERT_NE(transcript, nullptr);
    EXPECT_TRUE(transcript->isVisible());
    EXPECT_EQ(transcript->model()->rowCount(), 1);

    // One line is there already, so the number of the new line is also the expected row count: 2,
    // 3 and then 4.
    for (int line = 2; line <= 4; ++line) {
        live.segments.append(segment(QStringLiteral("others"), line, QStringLiteral("line %1").arg(line)));
        // The coordinator's list holds a copy of the record, so the longer one has to be stored
        // again before each publish.
        coordinator.recordList = {live};
        coordinator.publish();
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return transcript->model()->rowCount() == line; }, 2000));
    }
    EXPECT_TRUE(transcript->followLive());
}

} // namespace
} // namespace vrell
