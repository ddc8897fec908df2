/*
 * Checks the coach bubble in two layers: the static functions that turn a state into text and a
 * line limit, and the widget built from such a state. A state holds a suggestion, a status
 * message, the generating flag and the source titles, in that order.
 */
#include "UI/MeetingNotes/MeetingCoachBubble.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using State = MeetingCoachBubbleState;

TEST(CoachBubble, MainTextAndItsLineLimit)
{
    // The rows run down the order of precedence: a suggestion beats a status message, and the
    // message beats the default texts, between which the generating flag decides. Only a
    // suggestion gets five lines; the rest get three, even a message shown while generating.
    const struct {
        State state;
        const char *text;
        int lines;
    } cases[] = {
        {{QStringLiteral("Ask about the budget"), QStringLiteral("ignored"), false, {}}, "Ask about the budget", 5},
        {{std::nullopt, QStringLiteral("Waiting for speech to appear in the transcript."), true, {}},
         "Waiting for speech to appear in the transcript.",
         3},
        {{std::nullopt, std::nullopt, false, {}}, "Waiting for the conversation\u2026", 3},
        {{std::nullopt, std::nullopt, true, {}}, "Considering the conversation\u2026", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MeetingCoachBubble::mainText(c.state), QString::fromUtf8(c.text));
        EXPECT_EQ(MeetingCoachBubble::mainTextLineLimit(c.state), c.lines);
    }
}

TEST(CoachBubble, ContextLineJoinsTitlesWithMiddleDots)
{
    EXPECT_EQ(MeetingCoachBubble::contextLine({}), QString());
    EXPECT_EQ(MeetingCoachBubble::contextLine({QStringLiteral("A"), QStringLiteral("B")}),
              QStringLiteral("Context: A \u00B7 B"));
}

TEST(CoachBubble, StatesDifferByTitleOrder)
{
    // The context line joins the titles in their given order, so "A · B" and "B · A" are different
    // displays and the states must not compare equal.
    const State ab{std::nullopt, std::nullopt, false, {QStringLiteral("A"), QStringLiteral("B")}};
    const State ba{std::nullopt, std::nullopt, false, {QStringLiteral("B"), QStringLiteral("A")}};
    EXPECT_FALSE(ab == ba);
    EXPECT_TRUE(ab == State(ab));
}

TEST(CoachBubble, ViewShowsProgressOnlyWhileGeneratingAndStopsTheCoach)
{
    int stops = 0;
    MeetingCoachBubble idle(State{std::nullopt, std::nullopt, false, {}}, [&] { ++stops; }, {});
    // Parts that a state does not need are not created at all, so these accessors return null and
    // callers must check before using them.
    EXPECT_EQ(idle.progress(), nullptr);
    EXPECT_EQ(idle.contextLabel(), nullptr);
    EXPECT_EQ(idle.textLabel()->text(), QStringLiteral("Waiting for the conversation\u2026"));
    EXPECT_EQ(idle.accessibleName(), QStringLiteral("Local AI coach suggestion"));
    idle.stopButton()->click();
    EXPECT_EQ(stops, 1);

    // A suggestion and the generating flag can be set together: the old advice stays readable
    // while progress is shown.
    MeetingCoachBubble busy(
        State{QStringLiteral("<b>Ask</b> about dates"), std::nullopt, true, {QStringLiteral("Plan")}}, {}, {});
    ASSERT_NE(busy.progress(), nullptr);
    EXPECT_EQ(busy.progress()->accessibleName(), QStringLiteral("Considering the conversation"));
    // Outside text stays plain text.
    EXPECT_EQ(busy.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(busy.textLabel()->text(), QStringLiteral("<b>Ask</b> about dates"));
    ASSERT_NE(busy.contextLabel(), nullptr);
    EXPECT_EQ(busy.contextLabel()->text(), QStringLiteral("Context: Plan"));
    EXPECT_EQ(busy.stopButton()->toolTip(), QStringLiteral("Stop suggestions and keep recording meeting notes"));
    busy.stopButton()->click(); // without a stop action nothing happens
}

} // namespace
} // namespace vrell
