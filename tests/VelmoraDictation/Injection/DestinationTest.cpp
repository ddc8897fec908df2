/*
 * Checks how the place that dictated text is meant for is recorded and recognised again. A
 * snapshot combines the frontmost process, its focused element and the selection there; a later
 * snapshot is matched against it, with or without regard to the selection. Fakes supply the
 * desktop state, so each change of focus is set by hand.
 */
#include "FakeDesktop.h"
#include "Injection/DictationDestination.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Both elements share the first string and differ only in the path, so telling them apart requires
// comparing the path too.
const AccessibleElement field{QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/12")};
const AccessibleElement otherField{QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/13")};

// Leaves the snapshot's fourth member at its default; the case of an unreachable application
// spells it out as false.
DictationDestinationSnapshot snapshot(qint32 pid, std::optional<AccessibleElement> element,
                                      std::optional<TextRange> selection)
{
    return {pid, std::move(element), selection};
}

} // namespace

TEST(DeliveryDestination, CaptureReadsTheFrontmostApplicationAndItsFocus)
{
    vrell::testing::FakeWorkspace workspace;
    vrell::testing::FakeAccessibility accessibility;
    // With no frontmost application there is no snapshot at all, rather than an empty one.
    EXPECT_EQ(DictationDestinationSnapshot::capture(workspace, accessibility), std::nullopt);

    workspace.frontmost = FrontmostApplication{42, QStringLiteral("Gedit")};
    EXPECT_EQ(DictationDestinationSnapshot::capture(workspace, accessibility), snapshot(42, {}, {}));

    accessibility.focus.insert(42, FocusedElement{field, TextRange{10, 3}});
    EXPECT_EQ(DictationDestinationSnapshot::capture(workspace, accessibility), snapshot(42, field, TextRange{10, 3}));

    // Replaces the focus set above: the application answers, but nothing in it is focused.
    accessibility.focus.insert(42, std::nullopt);
    EXPECT_EQ(DictationDestinationSnapshot::capture(workspace, accessibility), snapshot(42, {}, {}));

    // An application the accessibility service cannot reach: its focus is unread.
    accessibility.unreached.insert(42);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(DictationDestinationSnapshot::capture(workspace, accessibility),
              (DictationDestinationSnapshot{42, {}, {}, false}));
}

TEST(DeliveryDestination, MatchingWithAndWithoutTheSelection)
{
    struct Case {
        const char *name;
        DictationDestinationSnapshot original;
        DictationDestinationSnapshot current;
        bool matchesWithSelection;
        bool matchesWithoutSelection;
    };
    // The process and element count in both modes, the selection only when asked for. A caret
    // going from 10 to 14 fails the strict match but passes the loose one, and a missing selection
    // differs from an empty one at 0.
    const Case cases[] = {
        {"same process, nothing focused", snapshot(1, {}, {}), snapshot(1, {}, {}), true, true},
        {"caret moved", snapshot(1, field, TextRange{10, 0}), snapshot(1, field, TextRange{14, 0}), false, true},
        {"selection appeared", snapshot(1, field, {}), snapshot(1, field, TextRange{0, 0}), false, true},
        {"selection vanished", snapshot(1, field, TextRange{0, 0}), snapshot(1, field, {}), false, true},
        {"element lost", snapshot(1, field, {}), snapshot(1, {}, {}), false, false},
        {"element appeared", snapshot(1, {}, {}), snapshot(1, field, {}), false, false},
        {"other element", snapshot(1, field, {}), snapshot(1, otherField, {}), false, false},
        {"other process", snapshot(1, field, TextRange{1, 0}), snapshot(2, field, TextRange{1, 0}), false, false},
        {"same place", snapshot(1, field, TextRange{3, 2}), snapshot(1, field, TextRange{3, 2}), true, true},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(test.original.matches(test.current, true), test.matchesWithSelection) << test.name;
        EXPECT_EQ(test.original.matches(test.current, false), test.matchesWithoutSelection) << test.name;
    }
}

TEST(DeliveryDestination, ReadsTheCurrentPlaceThroughItsReader)
{
    int reads = 0;
    DictationDestination destination(snapshot(1, {}, {}), [&reads] {
        ++reads;
        return std::optional(snapshot(2, {}, {}));
    });
    EXPECT_FALSE(destination.isInvalidated);
    EXPECT_FALSE(destination.original->matches(*destination.readCurrent(), false));
    // The single read is the explicit readCurrent() call above, so neither constructing the
    // destination nor matching its original invokes the reader.
    EXPECT_EQ(reads, 1);
}
