// "Copy Last Dictation" after two held dictations, the chord pressed again a
// tenth of a second after the first one's release, in a headless KWin
// session with its desktop portals (run-in-headless-kwin): the words told
// ready to copy are the ones the copy puts on the desktop's clipboard, and
// the indicator says so again once the second dictation has ended.
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <chrono>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using namespace std::chrono_literals;

const QString readyToCopy = QStringLiteral("Dictation ready to copy");

TEST_F(WaylandDictationRoad, TheWordsToldReadyToCopyAreWhatTheCopyPutsOnTheClipboard)
{
    const QStringList spoken{QStringLiteral("first dictation."), QStringLiteral("second dictation.")};
    auto &dictation = makeControllerHearing(spoken);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    pasteboard.setPlainText(QStringLiteral("keep me"));
    ASSERT_TRUE(listen());

    // The cards the indicator turned to, in order; a hint by its text.
    QStringList cards;
    QObject::connect(&panel.model(), &IndicatorModel::changed, [&] {
        const IndicatorModel &model = panel.model();
        const QString card = model.mode() == IndicatorMode::hint ? model.state().hint.value_or(QString())
            : model.mode() == IndicatorMode::recording           ? QStringLiteral("recording")
                                                                 : QStringLiteral("other");
        if (!card.isEmpty() && (cards.isEmpty() || cards.last() != card))
            cards.append(card);
    });
    ASSERT_TRUE(dictateTwice(100ms));
    ASSERT_TRUE(
        waitForEvent([&] { return history->entries().size() == 2 && dictation.phase() == DictationPhase::idle(); }));
    // Every paste's clipboard has come back.
    ASSERT_TRUE(waitForEvent([&] { return clipboardText() == QStringLiteral("keep me"); }));

    const QStringList dispatched = diagnostics.valuesOf(QStringLiteral("delivery"), QStringLiteral("dispatched"));
    ASSERT_EQ(dispatched.size(), 2);
    QString arrived;
    QString toldReadyToCopy;
    for (qsizetype index = 0; index < spoken.size(); ++index) {
        if (dispatched[index] == QStringLiteral("true"))
            arrived += spoken[index];
        else
            toldReadyToCopy = spoken[index];
    }
    EXPECT_TRUE(waitForEvent([&] { return focusedText(field.processIdentifier()) == arrived; }))
        << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    const qsizetype lastRecording = cards.lastIndexOf(QStringLiteral("recording"));
    ASSERT_GE(lastRecording, 0);
    const QStringList afterTheSecondRecording = cards.mid(lastRecording);
    // Once the copy has replaced the user's clipboard, what it put there.
    const auto copied = [&] {
        dictation.copyLastDictation();
        std::optional<QString> text;
        EXPECT_TRUE(waitForEvent([&] {
            text = clipboardText();
            return text != QStringLiteral("keep me");
        }));
        return text.value_or(QStringLiteral("(none)")).toStdString();
    };
    if (toldReadyToCopy.isEmpty()) {
        // Both delivered, in order in the field: the copy gives the last words.
        EXPECT_FALSE(afterTheSecondRecording.contains(readyToCopy));
        EXPECT_EQ(copied(), spoken.last().toStdString());
    } else {
        EXPECT_TRUE(afterTheSecondRecording.contains(readyToCopy)) << cards.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(copied(), toldReadyToCopy.toStdString())
            << "told delivered: " << dispatched.join(QStringLiteral(", ")).toStdString();
    }
    EXPECT_FALSE(sawError);
}

} // namespace
} // namespace vrell::testing
