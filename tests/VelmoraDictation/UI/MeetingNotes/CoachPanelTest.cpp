/*
 * Checks the coach panel, which shows one of three forms, idle, running or unavailable, according
 * to the state of a real coach. The coach's changes reach the panel by themselves, while a change
 * made directly to the fake model needs `refresh()`. Replies come only when a test calls
 * `m_model->answer()` with the number of the request, and requests start when the test moves the
 * clock.
 */
#include "CoachFixture.h"
#include "UI/MeetingNotes/FirstFittingStack.h"
#include "UI/MeetingNotes/MeetingCoachView.h"
#include "WaitForEvent.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace vrell;
using namespace vrell::testing;

namespace {

// Counts the panel's start and stop requests, so that a test can tell a click from a direct call
// on the coach.
class CoachPanelTest : public CoachFixture {
public:
    // Start is only counted, so clicking it leaves the coach idle, while stop is counted and
    // carried out. The panel's callback holds a reference to the coach, so the coach must outlive
    // the panel; the tests declare it first for that.
    std::unique_ptr<MeetingCoachView> makePanel(LiveMeetingCoach &coach)
    {
        auto panel = std::make_unique<MeetingCoachView>(
            coach, [this] { ++m_starts; },
            [this, &coach] {
                ++m_stops;
                coach.stop();
            });
        panel->resize(640, 200);
        panel->show();
        return panel;
    }

    // Coaches a meeting about the budget until the first request runs.
    void startGenerating(LiveMeetingCoach &coach)
    {
        // The keywords of both topics contain "budget", which the transcript mentions, so both
        // become sources of the suggestion.
        MeetingCoachGuidance guidance;
        guidance.topics = {topicNote(QStringLiteral("Budget"), QStringLiteral("budget cost"), QStringLiteral("40k")),
                           topicNote(QStringLiteral("Dates"), QStringLiteral("budget launch"), QStringLiteral("May"))};
        coach.saveGuidance(guidance);
        coach.start(recording({QStringLiteral("Let us settle the budget and the launch")}), [] { return true; });
        m_timers.advance(0);
    }

    // Looks only at the widget's own flag, not at whether its window is on screen.
    static bool shown(QWidget *widget) { return !widget->isHidden(); }

    int m_starts = 0;
    int m_stops = 0;
};

const QString idleText = QStringLiteral(
    "Get a short suggestion as the conversation develops, using your guidance and reference notes.");

} // namespace

TEST_F(CoachPanelTest, IdleFormOffersStartAndShowsTheCoachsMessage)
{
    const auto coach = makeCoach();
    const auto panel = makePanel(*coach);
    EXPECT_EQ(panel->bodyForm(), MeetingCoachView::BodyForm::idle);
    EXPECT_EQ(panel->idleText()->text(), idleText);
    EXPECT_EQ(panel->liveLabel()->text(), QStringLiteral("On this Mac"));
    EXPECT_TRUE(shown(panel->startButton()));
    EXPECT_TRUE(panel->startButton()->isEnabled());
    EXPECT_FALSE(shown(panel->stopButton()));
    panel->startButton()->click();
    EXPECT_EQ(m_starts, 1);

    // Saving leaves a message in the coach, and the idle form shows it in place of its usual text.
    coach->saveGuidance({});
    EXPECT_EQ(panel->idleText()->text(), LiveMeetingCoach::savedMessage());
}

TEST_F(CoachPanelTest, RunningFormShowsStatusSuggestionAndSources)
{
    const auto coach = makeCoach();
    const auto panel = makePanel(*coach);
    // Two spaces are no speech to consider, so the coach runs without asking the model and the
    // panel keeps the started message.
    coach->start(recording({QStringLiteral("  ")}), [] { return true; });
    EXPECT_EQ(panel->bodyForm(), MeetingCoachView::BodyForm::running);
    EXPECT_EQ(panel->liveLabel()->text(), QStringLiteral("Live · On this Mac"));
    EXPECT_TRUE(shown(panel->stopButton()));
    EXPECT_FALSE(shown(panel->startButton()));
    EXPECT_EQ(panel->statusText()->text(), LiveMeetingCoach::startedMessage());
    EXPECT_FALSE(shown(panel->suggestionText()));
    EXPECT_FALSE(shown(panel->generatingIndicator()));
    EXPECT_FALSE(shown(panel->sourcesText()));
    coach->stop();

    startGenerating(*coach);
    ASSERT_TRUE(coach->isGenerating());
    EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Considering the conversation…"));
    EXPECT_TRUE(shown(panel->generatingIndicator()));

    const QString advice = QStringLiteral("Ask which costs can move to next quarter.");
    // Answers request 0, the first one. The count goes on over a restart, so the second coaching
    // run below answers request 1.
    m_model->answer(0, advice);
    EXPECT_EQ(panel->suggestionText()->text(), advice);
    EXPECT_TRUE(shown(panel->suggestionText()));
    EXPECT_EQ(panel->suggestionText()->accessibleName(), QStringLiteral("Coach suggestion: ") + advice);
    EXPECT_EQ(panel->suggestionText()->toolTip(), advice);
    EXPECT_TRUE(panel->suggestionText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown(panel->generatingIndicator()));
    EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Waiting for the next transcript lines…"));
    const QStringList titles = coach->sourceTitles();
    ASSERT_EQ(titles.size(), 2);
    // The order of the two titles is taken from the coach, not assumed. The label joins them on
    // one line; the tooltip gives each its own.
    EXPECT_EQ(panel->sourcesText()->text(), QStringLiteral("Context: %1 · %2").arg(titles.at(0), titles.at(1)));
    EXPECT_EQ(panel->sourcesText()->toolTip(), titles.join(QLatin1Char('\n')));

    // One source alone goes without a separator.
    MeetingCoachGuidance single;
    single.topics = {topicNote(QStringLiteral("Budget"), QStringLiteral("budget"), QStringLiteral("40k"))};
    coach->saveGuidance(single);
    coach->start(recording({QStringLiteral("The budget again")}), [] { return true; });
    m_timers.advance(10);
    m_model->answer(1, advice);
    ASSERT_EQ(coach->sourceTitles(), QStringList{QStringLiteral("Budget")});
    EXPECT_EQ(panel->sourcesText()->text(), QStringLiteral("Context: Budget"));

    panel->stopButton()->click();
    // The earlier `coach->stop()` did not go through the panel, so only this click is counted.
    EXPECT_EQ(m_stops, 1);
    EXPECT_EQ(panel->bodyForm(), MeetingCoachView::BodyForm::idle);
    // The guidance was saved again before this run, but the saved message does not come back once
    // the coach has been started and stopped.
    EXPECT_EQ(panel->idleText()->text(), idleText);
}

TEST_F(CoachPanelTest, UnavailableFormWinsAndKeepsGuidanceOpen)
{
    const auto coach = makeCoach();
    const auto panel = makePanel(*coach);
    coach->start(recording({QStringLiteral("hello")}), [] { return true; });
    ASSERT_TRUE(coach->isRunning());

    // The model went away during coaching: the controls still stop the coach.
    m_model->unavailable = QStringLiteral("The local coach needs a language model. Meeting notes still work.");
    panel->refresh();
    EXPECT_EQ(panel->bodyForm(), MeetingCoachView::BodyForm::unavailable);
    EXPECT_EQ(panel->unavailableText()->text(), *m_model->unavailable);
    // The unavailable form still follows the coach: while it runs Stop is offered, and after that
    // Start takes its place but is disabled.
    EXPECT_TRUE(shown(panel->stopButton()));
    panel->stopButton()->click();
    EXPECT_TRUE(shown(panel->startButton()));
    EXPECT_FALSE(panel->startButton()->isEnabled());
    EXPECT_TRUE(panel->guidanceButton()->isEnabled());

    // With the model available again, the form stays for another reason, the ended session, which
    // also brings its own text.
    m_model->unavailable.reset();
    coach->invalidate();
    EXPECT_EQ(panel->unavailableText()->text(), QStringLiteral("This account session ended."));
    EXPECT_FALSE(panel->startButton()->isEnabled());
    panel->guidanceButton()->click();
    ASSERT_TRUE(panel->guidanceSheet());
    EXPECT_TRUE(panel->guidanceSheet()->isVisible());
}

TEST_F(CoachPanelTest, NarrowPaneStacksHeadingAboveControls)
{
    const auto coach = makeCoach();
    const auto panel = makePanel(*coach);
    // Index 0 is the heading beside the controls, which fits at the panel's width of 640.
    EXPECT_EQ(panel->header()->currentIndex(), 0);
    panel->resize(200, 300);
    // The stack picks its page during layout, which happens after the resize call returns, so the
    // change is awaited.
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return panel->header()->currentIndex() == 1; }));
    EXPECT_TRUE(shown(panel->startButton()));
    // Stacking must leave the button at least its preferred width, or its label would be cut off.
    EXPECT_GE(panel->startButton()->width(), panel->startButton()->sizeHint().width());
}
