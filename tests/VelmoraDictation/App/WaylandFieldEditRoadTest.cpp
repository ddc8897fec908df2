// Edits through a field's own text on the accessibility bus, in a headless
// KWin session (run-in-headless-kwin), into a Wayland-native GTK field: the
// words the live typer puts right once the user may be turning away.
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <gtest/gtest.h>
#include <optional>

namespace vrell::testing {
namespace {

using WaylandFieldEditRoad = WaylandDictationRoad;

// Offsets count code points on the bus: a character beyond the first plane
// is one of them, and the stale end goes only once the new one is in. The
// caret ends after the words, where the user's next key lands; a field that
// does not hold what it is said to show is left as it is.
TEST_F(WaylandFieldEditRoad, TheWordsBeforeTheCaretAreRewrittenThroughTheFieldItself)
{
    TextFieldWindow field(QStringLiteral("Field"));
    ASSERT_TRUE(field.waitUntilFocused());
    std::optional<FocusedElement> focused;
    ASSERT_TRUE(waitForEvent([&] {
        focused = accessibility.readFocus(qint32(field.processIdentifier())).focused;
        return focused.has_value();
    }));
    const AccessibleElement &element = focused->element;
    const QString typed = QStringLiteral("café 👍 one two");
    EXPECT_EQ(accessibility.rewriteBeforeCaret(element, QString(), typed), TextEditOutcome::done);
    ASSERT_TRUE(waitForEvent([&] { return field.lastText() == typed; })) << field.lastText().toStdString();

    EXPECT_EQ(accessibility.rewriteBeforeCaret(element, QStringLiteral("one too"), QStringLiteral("three")),
              TextEditOutcome::notShown);
    const QString final = QStringLiteral("café 👍 one, 🎉 three.");
    EXPECT_EQ(accessibility.rewriteBeforeCaret(element, typed, final), TextEditOutcome::done);
    ASSERT_TRUE(waitForEvent([&] { return field.lastText() == final; })) << field.lastText().toStdString();
    for (const QString &shown : field.texts())
        EXPECT_TRUE(shown.startsWith(QStringLiteral("café 👍 one"))) << shown.toStdString();

    press({keyA});
    release({keyA});
    ASSERT_TRUE(waitForEvent([&] { return field.lastText() == final + QLatin1Char('a'); }))
        << field.lastText().toStdString();
}

} // namespace
} // namespace vrell::testing
