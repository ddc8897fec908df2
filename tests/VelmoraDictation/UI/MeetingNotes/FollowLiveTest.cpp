/*
 * Tests when a live transcript keeps scrolling to its newest line, when it pauses, and what the
 * pause banner says. The first fixture feeds events straight to TranscriptFollowLive and compares
 * the scroll it returns; the second sends wheel, key and click events to the list and reads the
 * view's widgets. Both keep a growing set of lines, the first as bare IDs and the second as record
 * segments that reach the view through update(). The view tests need the list laid out and at its
 * end before they begin, which SetUp waits for.
 */
#include "TranscriptFixtures.h"
#include "UI/MeetingNotes/MeetingTranscriptList.h"
#include "UI/MeetingNotes/MeetingTranscriptModel.h"
#include "UI/MeetingNotes/TranscriptFollowLive.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace vrell {
namespace {

QList<QUuid> ids(int count)
{
    QList<QUuid> made;
    for (int index = 0; index < count; ++index)
        made.append(QUuid::createUuid());
    return made;
}

// The rules on their own, event by event.
class FollowLiveStateTest : public ::testing::Test {
protected:
    // `count` new lines arrive.
    TranscriptScroll arrive(int count, bool live = true, bool searching = false)
    {
        // The old list is copied before appending because segmentsChanged works out what is new
        // from the two lists; starting at 5 lines, arrive(2) passes 5 and then 7.
        const QList<QUuid> before = lines;
        lines += ids(count);
        return follow.segmentsChanged(before, lines, live, searching);
    }

    TranscriptFollowLive follow;
    QList<QUuid> lines = ids(5);
};

TEST_F(FollowLiveStateTest, FollowingKeepsTheNewestLineInView)
{
    EXPECT_EQ(arrive(1), TranscriptScroll::bottom());
    EXPECT_TRUE(follow.followLive());
    EXPECT_TRUE(follow.unseen().isEmpty());
    EXPECT_FALSE(follow.bannerShown(true, false));
}

TEST_F(FollowLiveStateTest, ScrollingUpPausesAndCountsNewLines)
{
    // The arguments are whether the list is at its end, whether the meeting is live and whether a
    // search is on.
    EXPECT_EQ(follow.userScrolled(false, true, false), TranscriptScroll::none());
    EXPECT_FALSE(follow.followLive());
    EXPECT_TRUE(follow.bannerShown(true, false));
    EXPECT_EQ(follow.bannerText(), QStringLiteral("Live transcript paused"));
    EXPECT_EQ(arrive(1), TranscriptScroll::none());
    EXPECT_EQ(follow.bannerText(), QStringLiteral("1 new line"));
    arrive(1);
    EXPECT_EQ(follow.bannerText(), QStringLiteral("2 new lines"));
    arrive(1);
    EXPECT_EQ(follow.bannerText(), QStringLiteral("3 new lines"));

    // Back at the end: following again, at the end, nothing unseen.
    EXPECT_EQ(follow.userScrolled(true, true, false), TranscriptScroll::bottom());
    EXPECT_TRUE(follow.followLive());
    EXPECT_TRUE(follow.unseen().isEmpty());
    EXPECT_FALSE(follow.bannerShown(true, false));
}

TEST_F(FollowLiveStateTest, OnlyScrollingToTheEndTheCheckboxOrJumpingResume)
{
    follow.backwardKey(true, false);
    EXPECT_FALSE(follow.followLive());
    arrive(2);

    EXPECT_EQ(follow.userScrolled(false, true, false), TranscriptScroll::none());
    EXPECT_FALSE(follow.followLive());
    EXPECT_EQ(follow.jumpToLatest(true, false), TranscriptScroll::bottom());
    EXPECT_TRUE(follow.followLive());
    EXPECT_TRUE(follow.unseen().isEmpty());

    follow.setFollowLive(false, true, false);
    arrive(1);
    EXPECT_EQ(follow.setFollowLive(true, true, false), TranscriptScroll::bottom());
    EXPECT_TRUE(follow.unseen().isEmpty());
}

TEST_F(FollowLiveStateTest, SearchingFreezesFollowingButCountsLines)
{
    // During a search neither a scroll away from the end nor a backward key pauses, so followLive
    // stays true.
    EXPECT_EQ(follow.userScrolled(false, true, true), TranscriptScroll::none());
    follow.backwardKey(true, true);
    EXPECT_TRUE(follow.followLive());
    // Lines that arrive while searching are unseen even while following.
    EXPECT_EQ(arrive(2, true, true), TranscriptScroll::none());
    EXPECT_EQ(follow.unseen().size(), 2);
    // The banner stays hidden although two lines are unseen.
    EXPECT_FALSE(follow.bannerShown(true, true));
}

TEST_F(FollowLiveStateTest, LinesThatLeaveTheRecordStopCounting)
{
    follow.backwardKey(true, false);
    arrive(2);
    const QList<QUuid> before = lines;
    // The removed line is one of the two just counted, so 2 unseen becomes 1.
    lines.removeLast();
    follow.segmentsChanged(before, lines, true, false);
    EXPECT_EQ(follow.bannerText(), QStringLiteral("1 new line"));
}

TEST_F(FollowLiveStateTest, AFinishedMeetingIgnoresEverything)
{
    follow.userScrolled(false, false, false);
    follow.backwardKey(false, false);
    EXPECT_EQ(arrive(3, false), TranscriptScroll::none());
    EXPECT_TRUE(follow.followLive());
    EXPECT_TRUE(follow.unseen().isEmpty());
    EXPECT_FALSE(follow.bannerShown(false, false));
}

TEST_F(FollowLiveStateTest, AppearingAndHighlights)
{
    EXPECT_EQ(follow.appear(lines, {}, false), TranscriptScroll::none());
    EXPECT_EQ(follow.appear(lines, {}, true), TranscriptScroll::bottom());
    EXPECT_TRUE(follow.followLive());

    // A highlighted line that is not shown changes nothing.
    EXPECT_EQ(follow.highlightsChanged(lines, {QUuid::createUuid()}), TranscriptScroll::none());
    EXPECT_TRUE(follow.followLive());
    // The first shown highlighted line comes to the top and pauses.
    EXPECT_EQ(follow.highlightsChanged(lines, {lines[3], lines[1]}), TranscriptScroll::toLine(lines[1]));
    EXPECT_FALSE(follow.followLive());

    // A new state is needed here, as the shared one is already paused by the highlight above.
    TranscriptFollowLive fresh;
    EXPECT_EQ(fresh.appear(lines, {lines[2]}, true), TranscriptScroll::toLine(lines[2]));
    EXPECT_FALSE(fresh.followLive());
}

TEST_F(FollowLiveStateTest, TheEndIsWithinThirtySixPoints)
{
    // The limit of 36 is inclusive, a negative distance from scrolling past the end counts as the
    // end, and NaN does not.
    for (const auto &[distance, atEnd] :
         {std::pair{0.0, true}, std::pair{36.0, true}, std::pair{36.5, false}, std::pair{400.0, false},
          std::pair{-5.0, true}, std::pair{std::nan(""), false}})
        EXPECT_EQ(TranscriptFollowLive::isAtEnd(distance), atEnd) << distance;
}

// The same rules through the transcript list's own events.
class FollowLiveViewTest : public testing::TranscriptViewFixture {
protected:
    void SetUp() override
    {
        record.status = MeetingStatus::recording;
        addLines(60);
        view();
        // A list without a scroll range could not be scrolled away from its end, so 60 lines are
        // added and the layout is awaited before any test sends events.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return bar()->maximum() > 0 && list()->isAtEnd(); }, 5000));
    }

    MeetingTranscriptList *list() { return view().list(); }
    QScrollBar *bar() { return list()->verticalScrollBar(); }
    bool bannerShown() { return view().pausedBanner()->isVisibleTo(&view()); }

    void wheel(int steps)
    {
        QWidget *viewport = list()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // A wheel notch is 120 units and a positive value scrolls up, so wheel(5) sends 600
        // upwards and wheel(-3) sends 360 down.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, steps * 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QTest::qWait(0);
    }

    // The wheel moves at most a page at a time.
    void wheelToTheEnd()
    {
        // The cap of 100 turns makes a list that cannot reach its end fail a later check instead
        // of looping forever.
        for (int turn = 0; turn < 100 && !list()->isAtEnd(); ++turn)
            wheel(-3);
    }

    void key(Qt::Key pressed)
    {
        QTest::keyClick(list(), pressed);
        QTest::qWait(0);
    }
};

TEST_F(FollowLiveViewTest, WheelUpPausesAndNewLinesAreCounted)
{
    wheel(5);
    EXPECT_FALSE(view().followLive());
    EXPECT_FALSE(view().followCheckBox()->isChecked());
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(view().pausedText()->text(), QStringLiteral("Live transcript paused"));
    // While paused, new lines must not move what the reader is looking at, so the position is
    // compared after the update.
    const int position = bar()->value();
    addLines(3);
    update();
    EXPECT_EQ(view().pausedText()->text(), QStringLiteral("3 new lines"));
    EXPECT_EQ(bar()->value(), position);

    // Scrolling back down to the end resumes.
    wheelToTheEnd();
    EXPECT_TRUE(view().followLive());
    EXPECT_FALSE(bannerShown());
    EXPECT_TRUE(view().unseenSegmentIDs().isEmpty());
}

TEST_F(FollowLiveViewTest, PageUpPausesAndScrollsPageDownDoesNotResume)
{
    const int end = bar()->value();
    key(Qt::Key_PageUp);
    EXPECT_FALSE(view().followLive());
    EXPECT_LT(bar()->value(), end);
    key(Qt::Key_PageDown);
    // The End key brings the list to its end but leaves following off, whereas the wheel reaching
    // the same place turns it on.
    key(Qt::Key_End);
    EXPECT_TRUE(list()->isAtEnd());
    EXPECT_FALSE(view().followLive());

    for (const Qt::Key backwards : {Qt::Key_Home, Qt::Key_Up}) {
        // Following is resumed first each time; otherwise the pause left by the previous key would
        // make the check pass by itself.
        view().jumpToLatest();
        QTest::qWait(0);
        key(backwards);
        EXPECT_FALSE(view().followLive()) << backwards;
    }
}

TEST_F(FollowLiveViewTest, JumpToLatestResumesAndScrollsToTheEnd)
{
    wheel(10);
    addLines(2);
    update();
    ASSERT_FALSE(list()->isAtEnd());
    view().jumpButton()->click();
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return list()->isAtEnd(); }, 2000));
    EXPECT_TRUE(view().followLive());
    EXPECT_TRUE(view().followCheckBox()->isChecked());
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(view().jumpButton()->accessibleDescription(), QStringLiteral("Resume following new transcript lines"));
}

TEST_F(FollowLiveViewTest, FollowingScrollsEachNewLineIntoView)
{
    for (int round = 0; round < 3; ++round) {
        addLines(1);
        update();
        EXPECT_TRUE(list()->isAtEnd());
        EXPECT_FALSE(bannerShown());
    }
}

TEST_F(FollowLiveViewTest, TheCheckboxPausesAndIsDisabledWhileSearching)
{
    view().followCheckBox()->click();
    EXPECT_FALSE(view().followLive());
    EXPECT_TRUE(bannerShown());
    view().setSearch(QStringLiteral("Line"));
    EXPECT_FALSE(view().followCheckBox()->isEnabled());
    EXPECT_FALSE(bannerShown());
    // Reaching the end with the wheel normally resumes, but not during a search, so the pause made
    // with the checkbox holds.
    wheelToTheEnd();
    EXPECT_FALSE(view().followLive());
}

TEST_F(FollowLiveViewTest, AFinishedMeetingNeitherFollowsNorShowsTheBanner)
{
    // The view was opened on a live meeting, so this also covers a recording that ends while it is
    // shown.
    record.status = MeetingStatus::completed;
    update();
    wheel(5);
    key(Qt::Key_PageUp);
    addLines(2);
    update();
    EXPECT_TRUE(view().followLive());
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(view().followCheckBox()->isVisibleTo(&view()));
}

TEST_F(FollowLiveViewTest, AHighlightedLineOpensAtTheTop)
{
    // Drops the view opened in SetUp so that the next call builds one with the highlight already
    // given.
    m_view.reset();
    const QUuid source = record.segments[10].id;
    view({source});
    // Waits until a row lies under a point near the top, so that rows have been laid out before
    // visualRect is read.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return list()->indexAt(QPoint(40, 30)).isValid(); }, 2000));
    EXPECT_FALSE(view().followLive());
    const int row = view().model()->rowOf(source);
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] { return std::abs(list()->visualRect(view().model()->index(row)).top()) <= 1; }, 2000));
}

} // namespace
} // namespace vrell
