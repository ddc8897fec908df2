// Focus on the dictation road in a headless KWin session: an application the
// accessibility bus cannot see taking focus during a recording.
#include "FakeTranscriber.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using WaylandFocusRoad = WaylandDictationRoad;

// The bus tells only that the field's window lost focus, and while the other
// window has it no destination can be read. Focus comes back to the field
// before the key is released: the words still wait for copying.
TEST_F(WaylandFocusRoad, AnApplicationWithoutAccessibilityTakingFocusKeepsTheWordsForCopying)
{
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("not after an unseen window");
    auto &dictation = makeController(transcriber);
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    ASSERT_TRUE(listen());
    const auto fieldIsFrontmost = [&] {
        const std::optional<FrontmostApplication> frontmost = workspace.frontmostApplication();
        return frontmost && frontmost->processIdentifier == field.processIdentifier();
    };
    ASSERT_TRUE(fieldIsFrontmost());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    {
        TextFieldWindow unseen(QStringLiteral("Unseen"), TextFieldWindow::Accessible::no);
        ASSERT_TRUE(unseen.waitUntilFocused());
        EXPECT_TRUE(waitForEvent([&] { return !workspace.frontmostApplication(); }));
    }
    ASSERT_TRUE(waitForEvent(fieldIsFrontmost));
    ASSERT_TRUE(speakTheSentence());
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(dictation.lastDeliveryNeedsCopy());
    EXPECT_EQ(dictation.lastTranscription(), QStringLiteral("not after an unseen window"));
    EXPECT_EQ(focusedText(field.processIdentifier()), QString());
    EXPECT_FALSE(sawError);
}

} // namespace
} // namespace vrell::testing
