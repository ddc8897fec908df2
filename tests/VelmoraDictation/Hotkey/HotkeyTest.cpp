/*
 * Pins down hotkeys as plain values: the text shown for them, the modifier flag a lone modifier
 * key stands for, their JSON form, and the message given when a meeting shortcut clashes with the
 * dictation hotkey. The brace initialisers give key code, modifier mask and whether the key is
 * itself a modifier, in that order. Key names are resolved through a fake keyboard layout, so the
 * expected strings do not depend on the machine's own.
 */
#include "Hotkey/Hotkey.h"
#include "FakeDesktop.h"
#include "Hotkey/MeetingShortcut.h"
#include "JsonReader.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Held as quint64 so that they combine with each other and with raw bits such as 0x10000 directly
// inside a hotkey's initialiser.
constexpr quint64 control = ModifierFlag::Control;
constexpr quint64 option = ModifierFlag::Option;
constexpr quint64 shift = ModifierFlag::Shift;
constexpr quint64 command = ModifierFlag::Command;

// Holds only four letters, in lower case. Expected names such as F5, F20 and Space therefore have
// to come from somewhere other than the layout.
vrell::testing::FakeKeyboardLayout usLayout()
{
    vrell::testing::FakeKeyboardLayout layout;
    layout.keys = {
        {46, QStringLiteral("m")}, {6, QStringLiteral("z")}, {40, QStringLiteral("k")}, {2, QStringLiteral("d")}};
    return layout;
}

} // namespace

TEST(HotkeyValue, DisplayNamesOrderModifiersAndNameKeys)
{
    const auto layout = usLayout();
    struct Case {
        Hotkey hotkey;
        QString expected;
    };
    // A mask carries no order, so the display has to impose one: command | shift | option on key
    // 40 still reads ⌥⇧⌘K.
    const Case cases[] = {
        {Hotkey::defaultDictation(), QStringLiteral("Left ⌥")},
        {Hotkey::defaultMeeting(), QStringLiteral("⌃⌘M")},
        {{96, command, false}, QStringLiteral("⌘F5")},
        {{49, control | option | shift | command, false}, QStringLiteral("⌃⌥⇧⌘Space")},
        {{40, command | shift | option, false}, QStringLiteral("⌥⇧⌘K")},
        {{49, control, false}, QStringLiteral("⌃Space")},
        // Bits outside the four known modifiers show nothing.
        {{46, command | 0x10000 | 0x8, false}, QStringLiteral("⌘M")},
        {{63, 0, true}, QStringLiteral("fn")},
        {{90, 0, false}, QStringLiteral("F20")},
    };
    for (const Case &test : cases)
        EXPECT_EQ(test.hotkey.displayName(layout), test.expected) << test.expected.toStdString();
}

TEST(HotkeyValue, KeyNamesFollowTheLayout)
{
    vrell::testing::FakeKeyboardLayout german;
    german.keys = {{6, QStringLiteral("y")}, {27, QStringLiteral("ß")}};
    EXPECT_EQ(Hotkey::keyName(6, usLayout()), QStringLiteral("Z"));
    EXPECT_EQ(Hotkey::keyName(6, german), QStringLiteral("Y"));
    // Upper-casing ß yields two letters, so a key's name can be longer than the character the
    // layout gives for it.
    EXPECT_EQ(Hotkey::keyName(27, german), QStringLiteral("SS"));
    // With no character in the layout and no fixed name, the number itself becomes the name, so
    // the result is never blank here.
    EXPECT_EQ(Hotkey::keyName(57, german), QStringLiteral("key 57"));
    EXPECT_EQ(Hotkey::keyName(200, german), QStringLiteral("key 200"));
}

TEST(HotkeyValue, ModifierFlagOnlyForModifierOnlyHotkeys)
{
    // The mask is 0 in these cases: the flag is derived from the key code alone.
    EXPECT_EQ(Hotkey({58, 0, true}).modifierFlag(), option);
    EXPECT_EQ(Hotkey({54, 0, true}).modifierFlag(), command);
    EXPECT_EQ(Hotkey({62, 0, true}).modifierFlag(), control);
    EXPECT_EQ(Hotkey({60, 0, true}).modifierFlag(), shift);
    EXPECT_EQ(Hotkey({63, 0, true}).modifierFlag(), ModifierFlag::SecondaryFn);
    // Marking a key as a modifier is not enough; a code that maps to no flag, like 57 or 46, gives
    // nullopt.
    EXPECT_EQ(Hotkey({57, 0, true}).modifierFlag(), std::nullopt);
    EXPECT_EQ(Hotkey({46, 0, true}).modifierFlag(), std::nullopt);
    // The same key 58 that gave option above gives nothing once the hotkey is not modifier-only,
    // even with option in its mask.
    EXPECT_EQ(Hotkey({58, option, false}).modifierFlag(), std::nullopt);
}

TEST(HotkeyValue, JsonRoundTripsAndDecodesStrictly)
{
    const Hotkey hotkey{96, command, false};
    EXPECT_EQ(Hotkey::fromJsonBytes(hotkey.toJsonBytes()), hotkey);
    EXPECT_EQ(Hotkey::fromJsonBytes(R"({"keyCode":58,"modifiers":0,"isModifierKey":true})"),
              Hotkey::defaultDictation());

    // Beyond the 53 bits a double holds, a mask still reads back as written.
    const QByteArray wide = R"({"isModifierKey":false,"keyCode":55,"modifiers":9007199254740993})";
    // The mask is 2^53 + 1, which a double would round to 9007199254740992. Comparing bytes also
    // fixes the output format: compact, with the keys in the order written here.
    EXPECT_EQ(Hotkey::fromJsonBytes(wide).toJsonBytes().toStdString(), wide.toStdString());
    EXPECT_EQ(Hotkey::fromJsonBytes(wide).modifiers, 9007199254740993u);

    // In turn: a missing field, a string for a number, a number for a boolean, a key code that is
    // too large, a fraction, a negative mask, and an array instead of an object. Each has to throw
    // rather than fall back to a default value.
    const QByteArray invalid[] = {
        R"({"keyCode":58,"modifiers":0})",
        R"({"keyCode":"58","modifiers":0,"isModifierKey":true})",
        R"({"keyCode":58,"modifiers":0,"isModifierKey":1})",
        R"({"keyCode":70000,"modifiers":0,"isModifierKey":false})",
        R"({"keyCode":58.5,"modifiers":0,"isModifierKey":false})",
        R"({"keyCode":58,"modifiers":-1,"isModifierKey":false})",
        R"([58,0,true])",
    };
    for (const QByteArray &bytes : invalid)
        EXPECT_THROW(Hotkey::fromJsonBytes(bytes), JsonDecodeError) << bytes.toStdString();
}

TEST(MeetingShortcutCheck, ProblemsAgainstTheDictationHotkey)
{
    const QString needsControlOrCommand = QStringLiteral(
        "Choose a key with Control or Command. A modifier alone, plain typing and Escape are "
        "reserved for dictation and session controls.");
    const QString sameAsDictation = QStringLiteral(
        "This is also your dictation shortcut. Choose a different meeting shortcut.");
    // Builds the expected message around the dictation key's display name, which includes its
    // side, as in "Left ⌥".
    auto includes = [](const QString &name) {
        return QStringLiteral("This includes your dictation key (%1). Choose a meeting shortcut without that modifier.")
            .arg(name);
    };
    const Hotkey leftOption = Hotkey::defaultDictation();
    const Hotkey controlCommandD{2, control | command, false};
    struct Case {
        Hotkey meeting;
        Hotkey dictation;
        std::optional<QString> expected;
    };
    // An expected nullopt means the shortcut is accepted. A modifier-only dictation key clashes
    // when its flag is in the meeting mask: key 61 gives option, so control | option is refused,
    // while key 54 gives command and the same mask passes. Keys 63 and 57 contribute none of the
    // mask's flags, so nothing clashes.
    const Case cases[] = {
        {{46, shift, false}, leftOption, needsControlOrCommand},
        {{53, command, false}, leftOption, needsControlOrCommand},
        {{55, 0, true}, leftOption, needsControlOrCommand},
        {controlCommandD, controlCommandD, sameAsDictation},
        {{2, control | command | shift, false}, controlCommandD, std::nullopt},
        // Bits beyond the four modifiers do not make two shortcuts differ.
        {{2, control | command | 0x8, false}, controlCommandD, sameAsDictation},
        {{46, control | command, false}, leftOption, std::nullopt},
        {{46, option | command, false}, leftOption, includes(QStringLiteral("Left ⌥"))},
        {{46, control | option, false}, {61, 0, true}, includes(QStringLiteral("Right ⌥"))},
        {{46, control | command, false}, {54, 0, true}, includes(QStringLiteral("Right ⌘"))},
        {{46, control | option, false}, {54, 0, true}, std::nullopt},
        {{46, control | command, false}, {63, 0, true}, std::nullopt},
        {{46, control | command, false}, {57, 0, true}, std::nullopt},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(MeetingShortcut::problem(test.meeting, test.dictation), test.expected)
            << test.meeting.keyCode << " " << test.meeting.modifiers;
    }
}
