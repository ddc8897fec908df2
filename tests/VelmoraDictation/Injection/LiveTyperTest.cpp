#include "Injection/LiveTyper.h"
#include "FakeKeyEvents.h"
#include "Hotkey/Hotkey.h"

#include <gtest/gtest.h>

using namespace vrell;

TEST(DeliveryLiveTyper, DiffDeletesBackToTheFirstChangedCharacter)
{
    const QString thumbsUpWithTone = QStringLiteral("ok\U0001F44D\U0001F3FD");
    struct Case {
        QString typed;
        QString text;
        TypedTextDiff expected;
    };
    const Case cases[] = {
        {QStringLiteral("I went their"), QStringLiteral("I went there today"), {2, QStringLiteral("re today")}},
        {thumbsUpWithTone, QStringLiteral("ok\U0001F389"), {1, QStringLiteral("\U0001F389")}},
        {QString(), QStringLiteral("abc"), {0, QStringLiteral("abc")}},
        {QStringLiteral("abc"), QString(), {3, QString()}},
        {QStringLiteral("abc"), QStringLiteral("abc"), {0, QString()}},
        // Canonically equal characters count as equal.
        {QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9s"), {0, QStringLiteral("s")}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(TypedTextDiff::from(test.typed, test.text), test.expected) << test.text.toStdString();
}

TEST(DeliveryLiveTyper, ChunksKeepCharactersWhole)
{
    const QStringList ascii = LiveTyper::chunks(QString(45, QChar('a')));
    ASSERT_EQ(ascii.size(), 3);
    EXPECT_EQ(ascii[0].size(), 20);
    EXPECT_EQ(ascii[1].size(), 20);
    EXPECT_EQ(ascii[2].size(), 5);

    // A flag with a variation selector: three code units per character.
    const QString threeUnits = QStringLiteral("\U0001F3F3\uFE0F");
    ASSERT_EQ(threeUnits.size(), 3);
    const QStringList grouped = LiveTyper::chunks(threeUnits.repeated(7));
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped[0].size(), 18);
    EXPECT_EQ(grouped[1].size(), 3);

    // One character longer than a chunk travels alone.
    const QString stacked = QStringLiteral("e") + QString(25, QChar(0x0301));
    EXPECT_EQ(LiveTyper::chunks(QStringLiteral("x") + stacked + QStringLiteral("y")),
              QStringList({QStringLiteral("x"), stacked, QStringLiteral("y")}));
    EXPECT_TRUE(LiveTyper::chunks(QString()).isEmpty());
}

TEST(DeliveryLiveTyper, TypesOnlyTheDifference)
{
    vrell::testing::FakeKeyEventPoster poster;
    LiveTyper typer(poster);
    typer.apply(QStringLiteral("I went their"));
    typer.apply(QStringLiteral("I went there today"));
    EXPECT_EQ(poster.texts, QStringList({QStringLiteral("I went their"), QStringLiteral("re today")}));
    EXPECT_EQ(poster.keystrokes.size(), 2);
    for (const auto &keystroke : poster.keystrokes)
        EXPECT_EQ(keystroke, (vrell::testing::FakeKeyEventPoster::Keystroke{KeyCode::Delete, 0}));

    typer.apply(QStringLiteral("I went there today"));
    EXPECT_EQ(poster.texts.size(), 2);

    typer.eraseAll();
    EXPECT_EQ(poster.keystrokes.size(), 2 + 18);
    EXPECT_TRUE(typer.typed.isEmpty());
}

TEST(DeliveryLiveTyper, AFrozenTyperChangesNothing)
{
    vrell::testing::FakeKeyEventPoster poster;
    LiveTyper typer(poster);
    typer.apply(QStringLiteral("hello"));
    typer.apply(QStringLiteral("hello world"));
    EXPECT_EQ(typer.typed, QStringLiteral("hello world"));
    EXPECT_EQ(poster.texts, (QStringList{QStringLiteral("hello"), QStringLiteral(" world")}));
    typer.isFrozen = true;
    typer.eraseAll();
    typer.apply(QStringLiteral("changed"));
    EXPECT_EQ(typer.typed, QStringLiteral("hello world"));
    EXPECT_EQ(poster.texts.size(), 2);
    EXPECT_TRUE(poster.keystrokes.isEmpty());
}
