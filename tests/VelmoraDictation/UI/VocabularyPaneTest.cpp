/*
 * Drives the vocabulary page through its child widgets, found by object name, and checks each
 * result on the page, in the settings store, or in both. A test that needs particular entries
 * writes them to the store before it builds the page on that store. Input goes through the page's
 * own fields and buttons, so a click on an add or remove button has to travel through the page to
 * the store, and the rows are then read back from the widgets. The search only narrows what is
 * shown; the stored list keeps its order and its entries.
 */
#include "ColourContrast.h"
#include "FocusVisibility.h"
#include "SettingsFixture.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Settings/VocabularySettings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vrell::testing {
namespace {

// The helpers take the page as a parameter and keep nothing between calls, so each test owns its
// page and can build it after seeding the store.
class VocabularyPaneTest : public SettingsFixture {
protected:
    // Searches the whole tree below `root`, matching both the type and the object name; the result
    // is null when nothing matches both.
    template <typename Widget> static Widget *child(const QWidget &root, const char *name)
    {
        return root.findChild<Widget *>(QString::fromLatin1(name));
    }

    // Replaces the field's whole text in one step. QLineEdit::setText emits textChanged but not
    // textEdited, so the page's checks have to react to the former.
    static void type(const QWidget &page, const char *name, const QString &text)
    {
        child<QLineEdit>(page, name)->setText(text);
    }

    // Counts with isVisibleTo, which leaves out rows hidden by themselves or by a parent below the
    // page, whether or not the page itself is on screen.
    static int shownRows(const QWidget &page)
    {
        int count = 0;
        for (const QWidget *row : page.findChildren<QWidget *>(QStringLiteral("vocabularyRow")))
            count += row->isVisibleTo(&page) ? 1 : 0;
        return count;
    }

    // Looks only inside the list, so a line elsewhere on the page is not counted. Labels are
    // QFrames too, hence the test of the frame shape.
    static int shownDividers(const QWidget &page)
    {
        const QWidget *list = child<QWidget>(page, "vocabularyList");
        int count = 0;
        for (const QFrame *line : list->findChildren<QFrame *>()) {
            if (line->frameShape() == QFrame::HLine && line->isVisibleTo(&page))
                ++count;
        }
        return count;
    }

    // The remove button of the shown row whose accessible name is "Remove " + `name`.
    static QPushButton *removeButton(const QWidget &page, const QString &name)
    {
        // Every remove button has the same object name, so the accessible name is what ties one to
        // its entry. A button in a hidden row is passed over, and null comes back when no shown
        // row matches.
        for (QPushButton *button : page.findChildren<QPushButton *>(QStringLiteral("removeEntry"))) {
            if (button->isVisibleTo(&page) && button->accessibleName() == QStringLiteral("Remove ") + name)
                return button;
        }
        return nullptr;
    }

    // Each call makes a new id, even for equal texts. A test that compares entries later keeps the
    // value it made instead of making it again.
    static Replacement replacement(const QString &pattern, const QString &text)
    {
        return Replacement{QUuid::createUuid(), pattern, text};
    }
};

TEST_F(VocabularyPaneTest, ANewStoreOpensWithItsSeededReplacement)
{
    VocabularySettings page(settings);
    page.show();
    // Stops here on an empty store, where the row count below would agree as 0 == 0 and prove
    // nothing.
    ASSERT_FALSE(settings.replacements().isEmpty());
    EXPECT_EQ(shownRows(page), settings.replacements().size());
    EXPECT_FALSE(shows(page, QStringLiteral("No replacements yet")));
}

TEST_F(VocabularyPaneTest, AddingTrimsBothTextsAppendsAndEmptiesTheComposer)
{
    // One entry is there beforehand, so that appending shows: two entries afterwards, with the new
    // one last.
    settings.setReplacements({replacement(QStringLiteral("Zeta"), QStringLiteral("ZETA"))});
    VocabularySettings page(settings);
    page.show();
    auto *add = child<QPushButton>(page, "addReplacement");
    EXPECT_FALSE(add->isEnabled());
    type(page, "newPattern", QStringLiteral("  Acme  "));
    type(page, "newReplacement", QStringLiteral("ACME Corp "));
    // Must hold before the click, because click() on a disabled button does nothing.
    ASSERT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(settings.replacements().size(), 2);
    EXPECT_EQ(settings.replacements().last().pattern, QStringLiteral("Acme"));
    EXPECT_EQ(settings.replacements().last().replacement, QStringLiteral("ACME Corp"));
    // The composer supplies only texts, so the id has to be made while adding; removal depends on
    // it to find the entry.
    EXPECT_FALSE(settings.replacements().last().id.isNull());
    EXPECT_TRUE(child<QLineEdit>(page, "newPattern")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(page, "newReplacement")->text().isEmpty());
    EXPECT_EQ(shownRows(page), 2);
}

TEST_F(VocabularyPaneTest, DuplicatesAndBlanksKeepAddingDisabled)
{
    settings.setReplacements({replacement(QStringLiteral("Acme"), QStringLiteral("ACME Corp"))});
    VocabularySettings page(settings);
    page.show();
    auto *add = child<QPushButton>(page, "addReplacement");
    auto *note = child<QLabel>(page, "duplicateWord");
    // The note carries its text even while hidden. Only its visibility changes from case to case
    // below.
    EXPECT_EQ(note->text(), QStringLiteral("This phrase already has a replacement."));
    struct Case {
        QString pattern;
        QString replacement;
        bool duplicate;
        bool enabled;
    };
    // Against the stored "Acme", case and outer spaces do not count: "  ACME  " becomes "acme" and
    // is a duplicate. An accent does count, so "Acmé" may be added. A blank text on either side
    // disables adding without being called a duplicate.
    const Case cases[] = {
        {QStringLiteral("acme"), QStringLiteral("x"), true, false},
        {QStringLiteral("  ACME  "), QStringLiteral("x"), true, false},
        {QStringLiteral("Acmé"), QStringLiteral("x"), false, true},
        {QStringLiteral("  \n "), QStringLiteral("x"), false, false},
        {QStringLiteral("New"), QStringLiteral(" \n"), false, false},
        {QStringLiteral("New"), QStringLiteral("Word"), false, true},
    };
    // One page serves all the cases. Both fields are rewritten each time, so nothing typed for an
    // earlier case affects a later one.
    for (const Case &test : cases) {
        type(page, "newPattern", test.pattern);
        type(page, "newReplacement", test.replacement);
        EXPECT_EQ(page.duplicateWord(), test.duplicate) << test.pattern.toStdString();
        EXPECT_EQ(note->isVisibleTo(&page), test.duplicate) << test.pattern.toStdString();
        EXPECT_EQ(add->isEnabled(), test.enabled) << test.pattern.toStdString();
    }
}

TEST_F(VocabularyPaneTest, TheSearchMatchesEitherTextAndIsNotTrimmed)
{
    settings.setReplacements({replacement(QStringLiteral("Acme"), QStringLiteral("Acme Inc")),
                              replacement(QStringLiteral("velmor"), QStringLiteral("ACM Group")),
                              replacement(QStringLiteral("other"), QStringLiteral("thing"))});
    const QList<Replacement> stored = settings.replacements();
    // "acm" is found without regard to case in the pattern "Acme" and in the text "ACM Group" of
    // "velmor"; "other" and "thing" lack it, which leaves 2 of 3.
    EXPECT_EQ(VocabularySettings::filtered(stored, QStringLiteral("acm")).size(), 2);
    EXPECT_EQ(VocabularySettings::filtered(stored, {}), stored);
    // A single space is a real query: it matches "Acme Inc" and "ACM Group", in stored order. Were
    // it trimmed to nothing, all three entries would come back.
    const QList<Replacement> spaced = VocabularySettings::filtered(stored, QStringLiteral(" "));
    ASSERT_EQ(spaced.size(), 2);
    EXPECT_EQ(spaced[0].pattern, QStringLiteral("Acme"));
    EXPECT_EQ(spaced[1].pattern, QStringLiteral("velmor"));

    // Neither "one" nor "two" contains a space, so the same query typed on the page must hide the
    // only row.
    settings.setReplacements({replacement(QStringLiteral("one"), QStringLiteral("two"))});
    VocabularySettings page(settings);
    page.show();
    child<QLineEdit>(page, "searchField")->setText(QStringLiteral(" "));
    EXPECT_EQ(shownRows(page), 0);
    EXPECT_TRUE(shows(page, QStringLiteral("No matching replacements")));
    EXPECT_TRUE(shows(page, QStringLiteral("Try another word or clear your search.")));
}

TEST_F(VocabularyPaneTest, RemovingWhileFilteredRemovesThatEntryById)
{
    const Replacement first = replacement(QStringLiteral("alpha"), QStringLiteral("A"));
    const Replacement second = replacement(QStringLiteral("beta"), QStringLiteral("B"));
    const Replacement third = replacement(QStringLiteral("gamma"), QStringLiteral("G"));
    // Three entries show two dividers. With the filter on, "gamma" is the first row shown but the
    // third one stored, so removal by shown position would take "alpha" instead.
    settings.setReplacements({first, second, third});
    VocabularySettings page(settings);
    page.show();
    EXPECT_EQ(shownDividers(page), 2) << "no divider below the last row";

    child<QLineEdit>(page, "searchField")->setText(QStringLiteral("gam"));
    ASSERT_EQ(shownRows(page), 1);
    EXPECT_EQ(shownDividers(page), 0);
    QPushButton *remove = removeButton(page, QStringLiteral("gamma"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove replacement"));
    remove->click();
    EXPECT_EQ(settings.replacements(), (QList<Replacement>{first, second}));
    // The query outlives the removal, so the page reports no match although two entries remain in
    // the store.
    EXPECT_EQ(page.query(), QStringLiteral("gam"));
    EXPECT_TRUE(shows(page, QStringLiteral("No matching replacements")));
}

// The list shown reads at a glance in both appearances: the brand's
// segmented control, its chosen segment filled with the tint.
TEST_F(VocabularyPaneTest, TheChosenVocabularyTypeStandsOutInBothAppearances)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // Set before the page is built, so the page starts out in this appearance; it is also
        // destroyed after the page, being declared first.
        const ScopedApplicationPalette palette(appearance.palette);
        VocabularySettings page(settings);
        page.resize(700, 900);
        page.show();
        // Within this loop the local `type` hides the fixture's helper of the same name.
        const auto *type = child<SegmentedControl>(page, "vocabularyType");
        ASSERT_NE(type, nullptr);
        // Chooses by clicking the segment itself, so the control and the page's tab are checked
        // together; pending events are then handled before the colours are measured.
        type->segments().at(1)->click();
        QApplication::processEvents();
        EXPECT_EQ(page.tab(), VocabularySettings::Tab::snippets);
        EXPECT_GE(choiceContrast(page, *type->segments().at(1), *type->segments().at(0)), 3.0);
    }
}

TEST_F(VocabularyPaneTest, SwitchingTabsClearsTheSearchButKeepsTheComposers)
{
    // With no snippets stored, the other tab can show its empty message, which differs from the
    // message for a search without matches.
    settings.setSnippets({});
    VocabularySettings page(settings);
    page.show();
    // Typed but never added, so this text lives only in the composer and would be lost if
    // switching tabs rebuilt or cleared it.
    type(page, "newPattern", QStringLiteral("half typed"));
    child<QLineEdit>(page, "searchField")->setText(QStringLiteral("query"));
    child<SegmentedControl>(page, "vocabularyType")->segments().at(1)->click();
    EXPECT_EQ(page.tab(), VocabularySettings::Tab::snippets);
    EXPECT_TRUE(page.query().isEmpty());
    EXPECT_EQ(child<QLineEdit>(page, "searchField")->placeholderText(), QStringLiteral("Search snippets"));
    EXPECT_TRUE(shows(page, QStringLiteral("No snippets yet")));
    EXPECT_TRUE(shows(page, QStringLiteral("Add a snippet")));
    // Goes back through setTab where the way out was a click; the search hint has to follow the
    // tab on both routes.
    page.setTab(VocabularySettings::Tab::replacements);
    EXPECT_EQ(child<QLineEdit>(page, "newPattern")->text(), QStringLiteral("half typed"));
    EXPECT_EQ(child<QLineEdit>(page, "searchField")->placeholderText(), QStringLiteral("Search replacements"));
}

TEST_F(VocabularyPaneTest, SnippetsKeepInnerLinesAndRefuseDuplicates)
{
    settings.setSnippets({Snippet{QUuid::createUuid(), QStringLiteral("my email signature"), QStringLiteral("Bye")}});
    VocabularySettings page(settings);
    page.show();
    page.setTab(VocabularySettings::Tab::snippets);
    auto *add = child<QPushButton>(page, "addSnippet");
    // Differs from the stored trigger only in case and a trailing space, so it still counts as the
    // same phrase.
    type(page, "newTrigger", QStringLiteral("My Email Signature "));
    child<QPlainTextEdit>(page, "newExpansion")->setPlainText(QStringLiteral("text"));
    EXPECT_TRUE(page.duplicateSnippet());
    EXPECT_TRUE(shows(page, QStringLiteral("This phrase already has a snippet.")));
    EXPECT_FALSE(add->isEnabled());

    type(page, "newTrigger", QStringLiteral(" address "));
    // Blank lines around the text go, including the one holding only a space, while the blank line
    // between "1 Main St" and "Town" stays.
    child<QPlainTextEdit>(page, "newExpansion")->setPlainText(QStringLiteral("\n\n1 Main St\n\nTown\n \n"));
    ASSERT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(settings.snippets().size(), 2);
    EXPECT_EQ(settings.snippets().last().trigger, QStringLiteral("address"));
    EXPECT_EQ(settings.snippets().last().text, QStringLiteral("1 Main St\n\nTown"));
    EXPECT_TRUE(child<QPlainTextEdit>(page, "newExpansion")->toPlainText().isEmpty());
    EXPECT_TRUE(shows(page, QStringLiteral("“address”")));

    child<QLineEdit>(page, "searchField")->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(shows(page, QStringLiteral("No matching snippets")));
    // The search has to be cleared first: removeButton skips hidden rows and would return null
    // while the query matches nothing.
    child<QLineEdit>(page, "searchField")->clear();
    removeButton(page, QStringLiteral("my email signature"))->click();
    ASSERT_EQ(settings.snippets().size(), 1);
    EXPECT_EQ(settings.snippets().first().trigger, QStringLiteral("address"));
}

} // namespace
} // namespace vrell::testing
