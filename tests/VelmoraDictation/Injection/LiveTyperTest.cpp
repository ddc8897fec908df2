#include "Injection/LiveTyper.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "Hotkey/Hotkey.h"
#include "Injection/TextInjector.h"
#include "WaitForEvent.h"

#include <optional>

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// The typer's pastes go through an injector whose restore steps wait in
// `restores` until the test runs them, as a paste waits for its delay.
class DeliveryLiveTyper : public ::testing::Test {
protected:
    TextInjector &injectorFor(KeyEventPoster &poster)
    {
        injector = std::make_unique<TextInjector>(pasteboard, poster, workspace,
                                                  [this](std::function<void()> work) { restores.append(work); });
        return *injector;
    }
    // Lets every paste's delay pass, including those the restores start.
    void runRestores()
    {
        while (!restores.isEmpty())
            restores.takeFirst()();
    }

    vrell::testing::FakePasteboard pasteboard;
    vrell::testing::FakeWorkspace workspace;
    QList<std::function<void()>> restores;
    std::unique_ptr<TextInjector> injector;
};

PasteboardContents plainText(const QString &text)
{
    return {{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
}

} // namespace

TEST_F(DeliveryLiveTyper, DiffDeletesBackToTheFirstChangedCharacter)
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

TEST_F(DeliveryLiveTyper, ChunksKeepCharactersWhole)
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

TEST_F(DeliveryLiveTyper, TypesOnlyTheDifference)
{
    vrell::testing::FakeKeyEventPoster poster;
    LiveTyper typer(poster, injectorFor(poster));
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

TEST_F(DeliveryLiveTyper, AFrozenTyperChangesNothing)
{
    vrell::testing::FakeKeyEventPoster poster;
    LiveTyper typer(poster, injectorFor(poster));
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

TEST_F(DeliveryLiveTyper, RunsSplitWhatTheLayoutTypesFromWhatItLacks)
{
    // A layout of ASCII keys only.
    const auto ascii = [](const QString &character) {
        return std::all_of(character.cbegin(), character.cend(), [](QChar unit) { return unit.unicode() < 0x80; });
    };
    const auto typed = [](const char *text) { return TextRun{QString::fromUtf8(text), false}; };
    const auto pasted = [](const char *text) { return TextRun{QString::fromUtf8(text), true}; };
    struct Case {
        QString text;
        QList<TextRun> expected;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("hello world"), {typed("hello world")}},
        {QStringLiteral("café – naïve"),
         {typed("caf"), pasted("é"), typed(" "), pasted("–"), typed(" na"), pasted("ï"), typed("ve")}},
        // Neighbouring characters the layout lacks travel as one run.
        {QStringLiteral("ça déjà"), {pasted("ç"), typed("a d"), pasted("é"), typed("j"), pasted("à")}},
        {QStringLiteral("✓✓ done"), {pasted("✓✓"), typed(" done")}},
        // A typed letter with a combining accent is one character the layout lacks.
        {QStringLiteral("cafés"), {typed("caf"), pasted("é"), typed("s")}},
        {QStringLiteral("ok 👍🏽"), {typed("ok "), pasted("👍🏽")}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(LiveTyper::runs(test.text, ascii), test.expected) << test.text.toStdString();
}

TEST_F(DeliveryLiveTyper, WhatTheLayoutLacksIsPastedInOrderAndTheClipboardComesBack)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é"), QStringLiteral("–"), QStringLiteral("ï")};
    LiveTyper typer(field, injectorFor(field));
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));

    typer.apply(QStringLiteral("café – naïve"));
    // From the first character the layout lacks, the rest goes as one
    // paste, and what follows waits until it has been taken.
    EXPECT_EQ(field.text, QStringLiteral("café – naïve"));
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("é – naïve")));
    EXPECT_TRUE(typer.isSending());
    // A revision while pastes wait comes after them.
    typer.apply(QStringLiteral("café – naïf ok"));
    runRestores();
    EXPECT_EQ(field.text, QStringLiteral("café – naïf ok"));
    EXPECT_FALSE(typer.isSending());

    typer.apply(QStringLiteral("café – déjà"));
    runRestores();
    EXPECT_EQ(field.text, QStringLiteral("café – déjà"));
    typer.eraseAll();
    runRestores();
    EXPECT_TRUE(field.text.isEmpty());
    // Every paste of the typing went out on one save of the clipboard, which
    // comes back as the typing ends.
    EXPECT_EQ(pasteboard.reads, 1);
    typer.reset();
    runRestores();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
}

TEST_F(DeliveryLiveTyper, FreezingDropsWhatWaitsBehindAPaste)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é")};
    LiveTyper typer(field, injectorFor(field));
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));

    typer.apply(QStringLiteral("é"));
    typer.apply(QStringLiteral("é then é"));
    ASSERT_EQ(field.text, QStringLiteral("é"));
    // The user moved elsewhere while the first paste waited; the next
    // recording clears the freeze before that paste has been taken.
    typer.freeze();
    typer.reset();
    runRestores();
    EXPECT_EQ(field.text, QStringLiteral("é"));
    EXPECT_FALSE(typer.isSending());
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));

    // A paste still waiting at the injector for the clipboard's new contents
    // is skipped once they come.
    pasteboard.setContents(plainText(QStringLiteral("copied meanwhile")));
    pasteboard.holdReads = true;
    typer.apply(QStringLiteral("é"));
    ASSERT_EQ(pasteboard.heldReads.size(), 1);
    typer.freeze();
    typer.reset();
    pasteboard.heldReads.takeFirst()(pasteboard.contents());
    runRestores();
    EXPECT_EQ(field.text, QStringLiteral("é"));
    EXPECT_FALSE(typer.isSending());
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied meanwhile")));
}

// The desktop takes keys slower than the words come: what the typer has not
// sent yet is never typed once the words are final or the user is elsewhere.
TEST_F(DeliveryLiveTyper, CompletingPlacesWhatWasNotSentAsOnePasteAndSaysSoOnceItIsInPlace)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é"), QStringLiteral("–"), QStringLiteral("ï")};
    field.holdsDelivery = true;
    LiveTyper typer(field, injectorFor(field));
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));

    typer.apply(QStringLiteral("hello café – naïve"));
    typer.apply(QStringLiteral("hello café – naïve and café"));
    // The recording ends while the first keys are on their way: nothing
    // more of the preview is sent while the final words are worked out.
    typer.dropUnsent();
    field.deliver();
    runRestores();
    field.deliver();
    EXPECT_EQ(field.text, QStringLiteral("hello caf"));
    EXPECT_EQ(field.pastes, 0);
    std::optional<bool> delivered;
    const QString final = QStringLiteral("hello café – naïve and café, again.");
    typer.complete(final, [&](bool placed) { delivered = placed; });
    EXPECT_FALSE(delivered.has_value());
    field.deliver();
    EXPECT_EQ(field.text, final);
    EXPECT_EQ(field.pastes, 1);
    // Told once the destination has read the paste, not after its delay:
    // before that, a click elsewhere could still keep it from the field.
    EXPECT_FALSE(delivered.has_value());
    pasteboard.handOver();
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return delivered.has_value(); }));
    EXPECT_TRUE(*delivered);
    EXPECT_FALSE(typer.isSending());
    typer.reset();
    runRestores();
    field.deliver();
    EXPECT_EQ(field.text, final);
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
}

// Where the clipboard tells no reads (X11), the final words are in place
// once the desktop has taken their paste: nothing would ever tell more.
TEST_F(DeliveryLiveTyper, WithoutNewsOfReadsCompletingIsToldOnceThePasteIsTaken)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é")};
    field.holdsDelivery = true;
    pasteboard.tellsReads = false;
    LiveTyper typer(field, injectorFor(field));
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    typer.apply(QStringLiteral("hello"));
    field.deliver();
    std::optional<bool> delivered;
    typer.complete(QStringLiteral("hello café"), [&](bool placed) { delivered = placed; });
    field.deliver();
    EXPECT_EQ(field.text, QStringLiteral("hello café"));
    EXPECT_EQ(field.pastes, 1);
    EXPECT_EQ(delivered, true);
    typer.reset();
    runRestores();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
}

// The words come while a paste of the live typing may still be read: nothing
// follows it until the destination has read it, then the correction goes
// (the destination checked again first), and the user who stayed gets the
// final words. A paste not yet posted is dropped and the rest goes as one.
TEST_F(DeliveryLiveTyper, CompletingWaitsForAPasteToBeReadAndThenPlacesTheWords)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é")};
    struct Case {
        const char *name;
        QString final;
        bool staysInTheField;
        std::optional<bool> delivered;
        QString shown;
        int pastes;
    };
    const Case cases[] = {
        // A typing that pastes ends with one paste, not several typed keys.
        {"more words", QStringLiteral("café ok, thanks"), true, true, QStringLiteral("café ok, thanks"), 2},
        {"the paste places them all", QStringLiteral("café ok"), true, true, QStringLiteral("café ok"), 1},
        {"a changed end", QStringLiteral("café OK."), true, true, QStringLiteral("café OK."), 2},
        {"the user moved on meanwhile", QStringLiteral("café OK."), false, false, QStringLiteral("café ok"), 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        LiveTyper typer(field, injectorFor(field));
        bool destinationHolds = true;
        typer.mayContinue = [&] { return destinationHolds; };
        field.text.clear();
        field.pastes = 0;
        pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
        typer.apply(QStringLiteral("café ok"));
        ASSERT_EQ(field.text, QStringLiteral("café ok"));
        ASSERT_EQ(restores.size(), 1) << "the paste waits for its delay";
        typer.dropUnsent();
        std::optional<bool> delivered;
        typer.complete(test.final, [&](bool placed) { delivered = placed; });
        if (test.final != field.text) {
            EXPECT_FALSE(delivered.has_value());
            EXPECT_EQ(field.text, QStringLiteral("café ok")) << "nothing follows a paste not yet read";
        }
        destinationHolds = test.staysInTheField;
        runRestores();
        EXPECT_EQ(delivered, test.delivered);
        EXPECT_EQ(field.text, test.shown);
        EXPECT_EQ(field.pastes, test.pastes);
        EXPECT_FALSE(typer.isSending());
        typer.reset();
        runRestores();
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    }

    // The paste waits at the injector for the clipboard's new contents.
    LiveTyper typer(field, injectorFor(field));
    field.text.clear();
    field.pastes = 0;
    pasteboard.setContents(plainText(QStringLiteral("copied meanwhile")));
    pasteboard.holdReads = true;
    typer.apply(QStringLiteral("é"));
    ASSERT_EQ(pasteboard.heldReads.size(), 1);
    typer.dropUnsent();
    std::optional<bool> delivered;
    typer.complete(QStringLiteral("é done"), [&](bool placed) { delivered = placed; });
    pasteboard.heldReads.takeFirst()(pasteboard.contents());
    EXPECT_EQ(field.text, QStringLiteral("é done"));
    EXPECT_EQ(field.pastes, 1);
    runRestores();
    EXPECT_EQ(delivered, true);
    typer.reset();
    runRestores();
    EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("copied meanwhile")));
}

// Once the words are final the user may turn away at any moment: a
// correction of the end first selects it, which changes no text, and then
// replaces it with one keystroke, a paste or a single Delete. Cut short
// anywhere, the field holds all it held.
TEST_F(DeliveryLiveTyper, ACorrectionSelectsTheStaleEndAndReplacesItWithOneKeystroke)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.holdsDelivery = true;
    struct Case {
        const char *name;
        QString final;
        int pastes;
    };
    const Case cases[] = {
        {"a new end", QStringLiteral("one two tree house."), 1},
        {"a shorter end", QStringLiteral("one two"), 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        LiveTyper typer(field, injectorFor(field));
        field.text.clear();
        field.pastes = 0;
        pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
        typer.apply(QStringLiteral("one two three"));
        field.deliver();
        ASSERT_EQ(field.text, QStringLiteral("one two three"));
        std::optional<bool> delivered;
        typer.complete(test.final, [&](bool placed) { delivered = placed; });
        field.deliver();
        EXPECT_EQ(field.text, QStringLiteral("one two three"));
        EXPECT_EQ(field.selected, TypedTextDiff::from(QStringLiteral("one two three"), test.final).deleteCount);
        EXPECT_FALSE(delivered.has_value());
        field.deliver();
        field.deliver();
        EXPECT_EQ(field.text, test.final);
        EXPECT_EQ(field.selected, 0);
        EXPECT_EQ(field.pastes, test.pastes);
        // A paste is in place once the destination has read it, or had the time to.
        EXPECT_EQ(delivered.has_value(), test.pastes == 0);
        runRestores();
        EXPECT_EQ(delivered, true);
        typer.reset();
        runRestores();
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    }
}

// A terminal sends Shift and the arrows on to the program it runs, which may
// read them as characters: there a stale end is deleted a key at a time.
TEST_F(DeliveryLiveTyper, InATerminalACorrectionDeletesTheStaleEndKeyByKey)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.holdsDelivery = true;
    workspace.frontmost = FrontmostApplication{4242, QStringLiteral("gnome-terminal-server")};
    LiveTyper typer(field, injectorFor(field));
    typer.apply(QStringLiteral("one two three"));
    field.deliver();
    std::optional<bool> delivered;
    typer.complete(QStringLiteral("one two tree"), [&](bool placed) { delivered = placed; });
    for (int key = 0; key < 8 && !delivered; ++key) {
        EXPECT_EQ(field.selected, 0);
        field.deliver();
    }
    EXPECT_EQ(field.text, QStringLiteral("one two tree"));
    EXPECT_EQ(field.pastes, 0);
    EXPECT_EQ(delivered, true);
}

// A key goes wherever the focus is as it arrives, and the user may turn
// away as the words end: completing, a field that offers its text is put
// right through itself, once it shows what was typed, and no key goes.
TEST_F(DeliveryLiveTyper, CompletingPutsTheWordsRightThroughAFieldThatOffersItsText)
{
    const QString final[] = {QStringLiteral("one two tree house."), QStringLiteral("one two"),
                             QStringLiteral("one two three four"), QStringLiteral("one two thrée")};
    for (const QString &words : final) {
        SCOPED_TRACE(words.toStdString());
        vrell::testing::FakeTextField field(pasteboard);
        field.holdsDelivery = true;
        LiveTyper typer(field, injectorFor(field));
        typer.apply(QStringLiteral("one two three"));
        field.deliver();
        // The field shows the typed words only after a few looks, as a
        // toolkit still inserting what it was given.
        int looks = 0;
        typer.rewriteInPlace = [&](const QString &shown, const QString &wanted) {
            return ++looks < 3 ? TextEditOutcome::notShown : field.rewriteBeforeCaret(shown, wanted);
        };
        const int keysBefore = field.keysPosted;
        const qint64 clipboardBefore = pasteboard.changeCount();
        std::optional<bool> delivered;
        typer.complete(words, [&](bool placed) { delivered = placed; });
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return delivered.has_value(); }));
        EXPECT_TRUE(*delivered);
        EXPECT_EQ(looks, 3);
        EXPECT_EQ(field.text, words);
        EXPECT_EQ(field.keysPosted, keysBefore);
        EXPECT_EQ(pasteboard.changeCount(), clipboardBefore);
        EXPECT_FALSE(typer.isSending());
    }
}

// A field that offers no text, or never shows what was typed, gets the
// words by keys as before; one the edit went only part of the way in gets
// no key more, and the words wait for copying.
TEST_F(DeliveryLiveTyper, CompletingGoesByKeysWhereTheFieldRefusesAndStopsWhereItsEditFailed)
{
    struct Case {
        const char *name;
        TextEditOutcome outcome;
        bool placed;
    };
    const Case cases[] = {
        {"no editable text", TextEditOutcome::unavailable, true},
        {"never shown", TextEditOutcome::notShown, true},
        {"edit failed", TextEditOutcome::failed, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        vrell::testing::FakeTextField field(pasteboard);
        LiveTyper typer(field, injectorFor(field));
        typer.apply(QStringLiteral("one two three"));
        typer.rewriteInPlace = [&](const QString &, const QString &) { return test.outcome; };
        const int keysBefore = field.keysPosted;
        std::optional<bool> delivered;
        typer.complete(QStringLiteral("one two"), [&](bool placed) { delivered = placed; });
        ASSERT_TRUE(vrell::testing::waitForEvent([&] { return delivered.has_value(); }));
        EXPECT_EQ(*delivered, test.placed);
        EXPECT_EQ(field.text, test.placed ? QStringLiteral("one two") : QStringLiteral("one two three"));
        EXPECT_EQ(field.keysPosted > keysBefore, test.placed);
    }
}

// Every key that changes the screen goes only once the one before has been
// taken and the destination still holds: the user who moves to another
// application meanwhile gets no more of them there, and the field keeps at
// least what it held.
TEST_F(DeliveryLiveTyper, TheDestinationIsCheckedBeforeEveryKey)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.holdsDelivery = true;
    LiveTyper typer(field, injectorFor(field));
    int checksLeft = 0;
    typer.mayContinue = [&] { return checksLeft-- > 0; };
    struct Case {
        const char *name;
        QString final;
        int checks;
        QString shown;
    };
    // From "one two three" to "one 2 3, and then some more words": nine
    // characters selected, then the new end pasted over them, checked once
    // more as the paste starts.
    const QString corrected = QStringLiteral("one 2 3, and then some more words");
    // Or, from "one two three", a longer text typed in chunks.
    const QString longer = QStringLiteral("one two three, and then some more words");
    const Case cases[] = {
        {"at once", corrected, 0, QStringLiteral("one two three")},
        {"after the selection", corrected, 1, QStringLiteral("one two three")},
        {"as the paste starts", corrected, 2, QStringLiteral("one two three")},
        // A chunk is at most twenty code units.
        {"after a chunk", longer, 1, QStringLiteral("one two three, and then some more")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        typer.reset();
        field.text.clear();
        checksLeft = 1;
        typer.apply(QStringLiteral("one two three"));
        field.deliver();
        ASSERT_EQ(field.text, QStringLiteral("one two three"));
        checksLeft = test.checks;
        std::optional<bool> delivered;
        typer.complete(test.final, [&](bool placed) { delivered = placed; });
        for (int round = 0; round < 40 && !delivered; ++round)
            field.deliver();
        EXPECT_EQ(field.text.toStdString(), test.shown.toStdString());
        EXPECT_EQ(delivered, false);
        EXPECT_TRUE(typer.isFrozen);
    }
}

TEST_F(DeliveryLiveTyper, NothingLeftToSendReachesTheScreenOnceTheDestinationChanged)
{
    vrell::testing::FakeTextField field(pasteboard);
    field.missingCharacters = QStringList{QStringLiteral("é")};
    field.holdsDelivery = true;
    LiveTyper typer(field, injectorFor(field));
    bool destinationHolds = true;
    typer.mayContinue = [&] { return destinationHolds; };
    pasteboard.setContents(plainText(QStringLiteral("user clipboard")));
    struct Case {
        const char *name;
        // After the destination changed, with the first run on its way.
        std::function<void(std::optional<bool> &)> then;
        std::optional<bool> delivered;
    };
    const Case cases[] = {
        {"revising", [&](std::optional<bool> &) { typer.apply(QStringLiteral("one two café three four")); }, {}},
        {"completing",
         [&](std::optional<bool> &delivered) {
             typer.complete(QStringLiteral("One two café three."), [&](bool placed) { delivered = placed; });
         },
         false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        typer.reset();
        field.text.clear();
        destinationHolds = true;
        typer.apply(QStringLiteral("one two café three"));
        destinationHolds = false;
        std::optional<bool> delivered;
        test.then(delivered);
        field.deliver();
        runRestores();
        field.deliver();
        EXPECT_EQ(field.text, QStringLiteral("one two caf"));
        EXPECT_EQ(delivered, test.delivered);
        EXPECT_TRUE(typer.isFrozen);
        EXPECT_EQ(field.pastes, 0);
        EXPECT_EQ(pasteboard.contents(), plainText(QStringLiteral("user clipboard")));
    }
}
