/*
 * Feeds raw key events to HotkeyEngine and compares the action returned for each one. Times are
 * passed in as seconds with the events, so holds and double taps are tested without waiting. The
 * helpers build events for the left Option key and for Escape, and run() hands a list of them to
 * one engine in order, so each result depends on the state left by the steps before it.
 */
#include "Hotkey/HotkeyEngine.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

using enum HotkeyAction;
constexpr quint32 keyDown = KeyEventType::KeyDown;
constexpr quint32 keyUp = KeyEventType::KeyUp;
constexpr quint32 flagsChanged = KeyEventType::FlagsChanged;

// The members stand in the order in which the tables fill them without names: type, key code,
// flags, time, expected action.
struct Step {
    quint32 type;
    quint16 keyCode;
    quint64 flags;
    double time;
    HotkeyAction expected;
};

// Left Option alone: "down" carries the left-Option side bit, "up" no flags.
Step down(double time, HotkeyAction expected)
{
    return {flagsChanged, 58, 0x80020, time, expected};
}
Step up(double time, HotkeyAction expected)
{
    return {flagsChanged, 58, 0, time, expected};
}
// Escape is an ordinary key, so it comes as a key-down event and not as a change of flags.
Step escape(double time, HotkeyAction expected)
{
    return {keyDown, 53, 0, time, expected};
}

void run(HotkeyEngine &engine, std::initializer_list<Step> steps)
{
    int index = 0;
    for (const Step &step : steps) {
        // A failed step does not stop the run, and the ones after it may fail only because the
        // state is already off. The lowest step number reported is the one to look into.
        EXPECT_EQ(engine.handle(step.type, step.keyCode, step.flags, step.time), step.expected)
            << "step " << index << " at " << step.time;
        ++index;
    }
}

HotkeyEngine optionEngine(bool handsFree = true)
{
    return HotkeyEngine(Hotkey::defaultDictation(), handsFree);
}

} // namespace

TEST(HotkeyEngine, HoldTapAndDoubleTapOfAModifierKey)
{
    struct Case {
        const char *name;
        bool handsFree;
        // An initializer_list only refers to its elements. Here they live as long as the cases
        // array does, so a Case must not be copied out of this function.
        std::initializer_list<Step> steps;
    };
    const Case cases[] = {
        {"hold commits", true, {down(1.0, Begin), up(1.2, Commit)}},
        {"short tap cancels", true, {down(1.0, Begin), up(1.05, Cancel)}},
        {"escape cancels a hold and does not restart", true, {down(2.0, Begin), escape(2.2, Cancel), up(2.3, None)}},
        {"double tap locks", true, {down(3.0, Begin), up(3.05, Cancel), down(3.2, Begin), up(3.25, Lock)}},
        {"taps while locked are ignored",
         true,
         {down(3.0, Begin), up(3.05, Cancel), down(3.2, Begin), up(3.25, Lock), down(4.0, None), up(4.6, None)}},
        {"escape ends a locked session",
         true,
         {down(3.0, Begin), up(3.05, Cancel), down(3.2, Begin), up(3.25, Lock), escape(5.0, Commit),
          escape(5.1, None)}},
        {"escape while locked and held commits",
         true,
         {down(3.0, Begin), up(3.05, Cancel), down(3.2, Begin), up(3.25, Lock), down(4.0, None), escape(4.1, Commit)}},
        {"hands-free off never locks", false, {down(0, Begin), up(0.05, Cancel), down(0.2, Begin), up(0.25, Cancel)}},
        {"a long second press commits", true, {down(0, Begin), up(0.05, Cancel), down(0.2, Begin), up(0.4, Commit)}},
        {"release exactly at the hold threshold commits", true, {down(2.0, Begin), up(2.15, Commit)}},
        {"second release exactly at the window locks",
         true,
         {down(1.0, Begin), up(1.05, Cancel), down(1.4, Begin), up(1.45, Lock)}},
        {"second release just beyond the window cancels",
         true,
         {down(1.0, Begin), up(1.05, Cancel), down(1.4, Begin), up(1.4501, Cancel)}},
        {"escape while idle changes nothing", true, {escape(0.5, None), down(1.0, Begin), up(1.05, Cancel)}},
        {"other keys during a hold change nothing",
         true,
         {down(1.0, Begin), {keyDown, 0, 0x80020, 1.1, None}, up(1.3, Commit)}},
        {"flags of another key are ignored", true, {{flagsChanged, 59, 0x40001, 1.0, None}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        HotkeyEngine engine = optionEngine(test.handsFree);
        run(engine, test.steps);
    }
}

// 0x160000 is the wanted 0x140000 plus Shift, 0x20000, and does not match. Caps Lock, 0x10000, and
// the low side bits are left out of the comparison, so the second event begins. The third arrives
// while the key is held and gives None.
TEST(HotkeyEngine, RegularHotkeyMatchesOnlyTheFourModifierBits)
{
    HotkeyEngine f5(Hotkey{96, 0, false}, true);
    run(f5, {{keyDown, 96, 0, 0, Begin}, {keyUp, 96, 0, 0.4, Commit}, {keyDown, 97, 0, 1.0, None}});

    HotkeyEngine controlCommandD(Hotkey{2, 0x140000, false}, true);
    run(controlCommandD,
        {{keyDown, 2, 0x160000, 0, None},
         {keyDown, 2, 0x140000 | 0x10000 | 0x1 | 0x8, 0.1, Begin},
         {keyDown, 2, 0x140000, 0.2, None},
         // Letting go of the modifiers first still releases.
         {keyUp, 2, 0, 0.5, Commit}});
    // A release without a press, a change of flags and an unknown event type must all leave an
    // idle engine alone.
    HotkeyEngine unused(Hotkey{96, 0, false}, true);
    run(unused, {{keyUp, 96, 0, 0.1, None}, {flagsChanged, 96, 0, 0.2, None}, {99, 96, 0, 0.3, None}});
}

// 0x80000 says that an Option key is involved but not which side or direction. The engine then
// takes each event as the opposite of the last: press at 1.0, release at 1.3, press at 2.0, which
// leaves the key held at the end.
TEST(HotkeyEngine, FlagsWithoutSideBitsAlternateBetweenPressAndRelease)
{
    HotkeyEngine engine = optionEngine();
    run(engine,
        {{flagsChanged, 58, 0x80000, 1.0, Begin},
         {flagsChanged, 58, 0x80000, 1.3, Commit},
         {flagsChanged, 58, 0x80000, 2.0, Begin}});
    EXPECT_TRUE(engine.modifierKeyDown);
    EXPECT_TRUE(engine.isHeld);
}

// For Caps Lock the flag shows whether the lock is on, not whether the key is down, so its events
// are ignored rather than taken in turns.
TEST(HotkeyEngine, CapsLockNeverActsAsAModifierHotkey)
{
    HotkeyEngine engine(Hotkey{57, 0, true}, true);
    run(engine, {{flagsChanged, 57, 0x10000, 1.0, None}, {flagsChanged, 57, 0, 1.5, None}});
}

// No value means that the flags cannot tell. With 0x80040 the right Option key, 61, is down and
// the left one, 58, is up; with 0x80000 alone neither side is named, so 58 has no answer. Key 63
// has no sides and is read from its one flag.
TEST(HotkeyEngine, ModifierEventStateReadsSideBits)
{
    struct Case {
        quint16 keyCode;
        quint64 flags;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {58, 0x80000, std::nullopt}, {58, 0x80020, true},   {58, 0x80040, false}, {58, 0, false},
        {61, 0x80040, true},         {63, 0, false},        {63, 0x800000, true}, {57, 0x10000, std::nullopt},
        {59, 0x40001, true},         {62, 0x40001, false},  {62, 0x42000, true},  {59, 0x40000, std::nullopt},
        {55, 0x100008, true},        {54, 0x100008, false}, {56, 0x20002, true},  {60, 0x20002, false},
        {0, 0x80020, std::nullopt},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ModifierEventState::isDown(test.keyCode, test.flags), test.expected)
            << test.keyCode << " " << std::hex << test.flags;
    }
}

// The manager writes these names into its diagnostics, so they are fixed text and not just labels.
TEST(HotkeyEngine, ActionNames)
{
    EXPECT_EQ(hotkeyActionName(Begin), QStringLiteral("begin"));
    EXPECT_EQ(hotkeyActionName(Commit), QStringLiteral("commit"));
    EXPECT_EQ(hotkeyActionName(Cancel), QStringLiteral("cancel"));
    EXPECT_EQ(hotkeyActionName(Lock), QStringLiteral("lock"));
    EXPECT_EQ(hotkeyActionName(None), QStringLiteral("none"));
}
