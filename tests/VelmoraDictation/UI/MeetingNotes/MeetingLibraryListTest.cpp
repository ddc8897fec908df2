#include "ColourContrast.h"
#include "MeetingFixtures.h"
#include "MeetingPageFixture.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/MeetingNotes/MeetingLibraryColumn.h"
#include "UI/MeetingNotes/MeetingSelectionPlaceholder.h"
#include "UI/MeetingNotes/MeetingViewParts.h"
#include "UI/MeetingNotes/MeetingWelcomePanel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace vrell {
namespace {

using namespace testing;
using Phase = MeetingCoordinatorPhase;

// Starts are 100, 300 and 200 for A, B and C, so newest first reads B, C, A. That differs from
// both insertion and title order, which are A, B, C, so a list that was not sorted by time would
// fail.
class MeetingLibraryList : public MeetingPageFixture {
protected:
    void SetUp() override
    {
        MeetingPageFixture::SetUp();
        coordinator.recordList = {meeting(idA, 100, QStringLiteral("Alpha review")),
                                  meeting(idB, 300, QStringLiteral("Budget")),
                                  meeting(idC, 200, QStringLiteral("Customer call"))};
    }

    MeetingLibraryColumn &library() { return *page().library(); }

    void type(const QString &text)
    {
        // Selecting the old text first makes the new keys replace it: "cust" followed by "zzz"
        // searches for "zzz", not "custzzz". The zero wait at the end lets pending events run
        // before the caller looks at the list.
        QLineEdit *field = library().searchField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::qWait(0);
    }

    QList<QUuid> listedIDs()
    {
        // The ids come from each item's user role in row order, so a comparison checks the order
        // as well as the content.
        QList<QUuid> ids;
        for (int row = 0; row < library().list()->count(); ++row)
            ids << library().list()->item(row)->data(Qt::UserRole).toUuid();
        return ids;
    }
};

TEST_F(MeetingLibraryList, ListsNewestFirstAndSelectsTheNewest)
{
    page();
    EXPECT_EQ(listedIDs(), (QList<QUuid>{QUuid(idB), QUuid(idC), QUuid(idA)}));
    EXPECT_EQ(page().selection(), QUuid(idB));
    EXPECT_EQ(library().headerLabel()->text(), QStringLiteral("All meetings"));
    EXPECT_EQ(library().countLabel()->text(), QStringLiteral("3"));
    EXPECT_FALSE(library().noMatchesLabel()->isVisible());
    EXPECT_FALSE(library().clearButton()->isVisible());
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(page().detail(), nullptr);
    EXPECT_EQ(page().detail()->record().id, QUuid(idB));
}

TEST_F(MeetingLibraryList, ChoosingARowShowsThatMeeting)
{
    page();
    // Row 2 is the oldest meeting, A, and so not the one selected at the start.
    library().list()->setCurrentRow(2);
    QTest::qWait(0);
    EXPECT_EQ(page().selection(), QUuid(idA));
    EXPECT_EQ(page().detail()->record().id, QUuid(idA));
}

TEST_F(MeetingLibraryList, SearchMovesTheSelectionAndShowsWhenNothingMatches)
{
    page();
    library().list()->setCurrentRow(2);
    QTest::qWait(0);
    // A is selected but does not match, so the selection has to move to the remaining hit, C,
    // instead of staying on a row that is no longer listed.
    type(QStringLiteral("cust"));
    EXPECT_EQ(listedIDs(), QList<QUuid>{QUuid(idC)});
    EXPECT_EQ(page().selection(), QUuid(idC));
    EXPECT_EQ(library().headerLabel()->text(), QStringLiteral("Search results"));
    EXPECT_TRUE(library().clearButton()->isVisible());

    // With no hits the selection becomes empty and the detail goes away, leaving the placeholder
    // in its place.
    type(QStringLiteral("zzz"));
    EXPECT_TRUE(listedIDs().isEmpty());
    EXPECT_EQ(library().countLabel()->text(), QStringLiteral("0"));
    EXPECT_TRUE(library().noMatchesLabel()->isVisible());
    EXPECT_EQ(page().selection(), std::nullopt);
    EXPECT_EQ(page().detail(), nullptr);
    MeetingSelectionPlaceholder *placeholder = page().placeholder();
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->titleLabel()->text(), QStringLiteral("No meetings found"));
    EXPECT_EQ(placeholder->messageLabel()->text(), QStringLiteral("Try another title, phrase or speaker name."));

    // Clearing from the placeholder empties the page's search, brings all three rows back and puts
    // the focus in the search field, ready for another try.
    placeholder->clearButton()->click();
    EXPECT_EQ(page().search(), QString());
    EXPECT_TRUE(library().searchField()->hasFocus());
    EXPECT_EQ(listedIDs().size(), 3);
}

TEST_F(MeetingLibraryList, ReturnSelectsTheFirstHitAndLeavesTheField)
{
    page();
    // Both "Budget" and "Customer call" contain the letter, so B and C head the list. Choosing row
    // 1 selects C, which lets the later move to B be seen as the work of the Return key.
    type(QStringLiteral("u"));
    library().list()->setCurrentRow(1);
    QTest::qWait(0);
    ASSERT_EQ(page().selection(), QUuid(idC));
    // The field is focused explicitly so that the check after Return shows the focus leaving it.
    library().searchField()->setFocus();
    QTest::keyClick(library().searchField(), Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_EQ(page().selection(), QUuid(idB));
    EXPECT_FALSE(library().searchField()->hasFocus());

    type(QStringLiteral("zzz"));
    // Return with an empty list has no first hit to take, and the selection must stay empty.
    QTest::keyClick(library().searchField(), Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_EQ(page().selection(), std::nullopt);
}

TEST_F(MeetingLibraryList, EscapeClearsThenLeaves)
{
    page();
    type(QStringLiteral("budget"));
    // The first Escape empties the search but keeps the focus; only the second, pressed in an
    // empty field, gives the focus up.
    QTest::keyClick(library().searchField(), Qt::Key_Escape);
    QTest::qWait(0);
    EXPECT_EQ(page().search(), QString());
    EXPECT_EQ(library().searchField()->text(), QString());
    EXPECT_TRUE(library().searchField()->hasFocus());
    QTest::keyClick(library().searchField(), Qt::Key_Escape);
    QTest::qWait(0);
    EXPECT_FALSE(library().searchField()->hasFocus());
}

TEST_F(MeetingLibraryList, NewRecordsNeverOverwriteTheTypedSearch)
{
    page();
    type(QStringLiteral("bud"));
    QLineEdit *field = library().searchField();
    // Setting a line edit's text moves its cursor to the end, so a cursor still at 1 shows that
    // the field was not rewritten, even with the same text.
    field->setCursorPosition(1);
    coordinator.recordList.append(meeting(QUuid::createUuid().toString(), 400, QStringLiteral("Budget two")));
    publish();
    EXPECT_EQ(field->text(), QStringLiteral("bud"));
    EXPECT_EQ(field->cursorPosition(), 1);
    // Both "Budget" and "Budget two" match, so the count also proves that the new record reached
    // the filtered list.
    EXPECT_EQ(library().countLabel()->text(), QStringLiteral("2"));
}

TEST_F(MeetingLibraryList, ApplicationNames)
{
    // A record without a detected app reads as manual, and an unknown id falls back to "Call". The
    // match is case-sensitive: the upper-case form of a known id gets the fallback too.
    const struct {
        std::optional<QString> app;
        const char *name;
    } cases[] = {
        {std::nullopt, "Manual"},
        {QStringLiteral("us.zoom.xos"), "Zoom"},
        {QStringLiteral("com.microsoft.teams2"), "Microsoft Teams"},
        {QStringLiteral("US.ZOOM.XOS"), "Call"},
        {QStringLiteral("org.example.unknown"), "Call"},
    };
    for (const auto &c : cases) {
        MeetingRecord record = meeting(idA, 0);
        record.detectedApp = c.app;
        EXPECT_EQ(MeetingLibraryColumn::appName(record), QString::fromLatin1(c.name));
    }
}

TEST_F(MeetingLibraryList, RowsShowOverviewAndStatusLines)
{
    const auto texts = [](const MeetingRecord &record) {
        // The returned row is owned here and deleted once its texts are copied. Every label met on
        // the way must be plain text, so that markup inside a meeting's notes is shown as typed
        // and not rendered.
        std::unique_ptr<QWidget> row(MeetingLibraryColumn::libraryRow(record));
        QStringList list;
        for (const QLabel *label : row->findChildren<QLabel *>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            list << label->text();
        }
        return list;
    };
    MeetingRecord plain = meeting(idA, 0, QStringLiteral("Sync"));
    // From 0 to 125 seconds is two minutes and five seconds, shown as "2:05".
    plain.endedAt = 125;
    const QStringList plainTexts = texts(plain);
    EXPECT_EQ(plainTexts.first(), QStringLiteral("Sync"));
    EXPECT_TRUE(plainTexts.contains(QStringLiteral("2:05")));
    EXPECT_TRUE(plainTexts.contains(QStringLiteral("Manual")));
    EXPECT_FALSE(plainTexts.contains(QStringLiteral("Saved")));
    // The exact count catches an extra label, such as a status line on a completed meeting or an
    // empty overview.
    EXPECT_EQ(plainTexts.size(), 6) << plainTexts.join(QLatin1Char('|')).toStdString();

    MeetingRecord summarized = plain;
    // Notes can be dereferenced because the record was built with a title. The tags must come out
    // unchanged in the second label, right after the title.
    summarized.notes->overview = QStringLiteral("<b>We</b> shipped it.");
    summarized.status = MeetingStatus::failed;
    const QStringList summarizedTexts = texts(summarized);
    EXPECT_EQ(summarizedTexts.value(1), QStringLiteral("<b>We</b> shipped it."));
    EXPECT_EQ(summarizedTexts.last(), QStringLiteral("Needs attention"));

    summarized.status = MeetingStatus::cancelled;
    EXPECT_EQ(texts(summarized).last(), QStringLiteral("Stopped"));
}

// A screen reader meets each row as the list's item: one element with the
// row's labels together and the hint.
TEST_F(MeetingLibraryList, EachListedItemIsNamedByItsRow)
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(library().list());
    ASSERT_NE(list, nullptr);
    QStringList names;
    QStringList hints;
    for (int index = 0; index < list->childCount(); ++index) {
        names << list->child(index)->text(QAccessible::Name);
        hints << list->child(index)->text(QAccessible::Description);
    }
    // Asserted before the first entries are read, since taking the first of an empty list is
    // invalid.
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(names.first().startsWith(QStringLiteral("Budget, "))) << names.first().toStdString();
    EXPECT_TRUE(names.first().contains(QStringLiteral("Manual"))) << names.first().toStdString();
    EXPECT_EQ(hints.first(), QStringLiteral("Manual. Open meeting details."));
}

// On the violet highlight every text of the selected row reads, the
// secondary ones too; rows not selected keep their colours.
TEST_F(MeetingLibraryList, TheSelectedRowsTextsReadOnTheHighlight)
{
    // The notes exist because the fixture gives each record a title.
    coordinator.recordList.first().notes->overview = QStringLiteral("We agreed on the budget.");
    coordinator.publish();
    page().refresh();
    QListWidget *list = library().list();
    const QColor highlight = list->palette().color(QPalette::Highlight);
    for (int index = 0; index < list->count(); ++index) {
        const bool selected = list->item(index)->isSelected();
        for (const QLabel *label : list->itemWidget(list->item(index))->findChildren<QLabel *>()) {
            const QColor text = label->palette().color(label->foregroundRole());
            // Text colours may be translucent, so each channel is blended over the highlight to
            // get the colour seen. A channel of 1.0 at alpha 0.6 over 0.5 gives 0.6 + 0.2 = 0.8.
            const QColor shown = QColor::fromRgbF(
                text.redF() * text.alphaF() + highlight.redF() * (1 - text.alphaF()),
                text.greenF() * text.alphaF() + highlight.greenF() * (1 - text.alphaF()),
                text.blueF() * text.alphaF() + highlight.blueF() * (1 - text.alphaF()));
            if (selected) {
                EXPECT_GE(testing::contrastRatio(shown, highlight), 4.5) << label->text().toStdString();
            } else {
                EXPECT_NE(text, list->palette().color(QPalette::HighlightedText)) << label->text().toStdString();
            }
        }
    }
}

// A title or overview longer than its lines ends in "…" where it is cut.
TEST(MeetingViewPartsLines, ACutTextEndsInAnEllipsis)
{
    const QFont font = VelmoraBrand::systemFont(13, QFont::DemiBold);
    const QString longTitle = QStringLiteral("Quarterly planning with the design, research and platform teams "
                                             "about the roadmap for next year");
    // The same long title is cut at one and two lines but fits in eight, so the ellipsis must
    // depend on the room given and not on the text's length alone.
    const struct {
        QString text;
        int lines;
        bool cut;
    } cases[] = {
        {QStringLiteral("Sync"), 2, false},
        {longTitle, 2, true},
        {longTitle, 1, true},
        {longTitle, 8, false},
    };
    for (const auto &c : cases) {
        const QStringList lines = MeetingViewParts::clampedLines(c.text, font, 160, c.lines);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), c.lines);
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.join(QLatin1Char('|')).toStdString();
        // The width limit holds for the cut line as well, its ellipsis included.
        for (const QString &line : lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 160) << line.toStdString();
        // Joining uncut lines with single spaces must restore the text, which shows that no word
        // was lost or split.
        if (!c.cut) {
            EXPECT_EQ(lines.join(QLatin1Char(' ')), c.text);
        }
    }
}

TEST_F(MeetingLibraryList, WelcomeOffersTheNextStep)
{
    coordinator.recordList.clear();
    // Each state offers at most one step: set-up while notes are off, preparation while on but not
    // ready, and both start buttons when ready and idle. An offered or recording meeting leaves
    // none.
    const struct {
        bool enabled;
        bool ready;
        Phase phase;
        bool setUp, prepare, start;
    } cases[] = {
        {false, true, Phase::idle, true, false, false},      {true, false, Phase::idle, false, true, false},
        {true, true, Phase::idle, false, false, true},       {true, true, Phase::offered, false, false, false},
        {true, true, Phase::recording, false, false, false},
    };
    for (const auto &c : cases) {
        settings->setMeetingNotesEnabled(c.enabled);
        coordinator.ready = c.ready;
        coordinator.currentPhase = c.phase;
        page().refresh();
        MeetingWelcomePanel *welcome = page().welcome();
        // A child of a hidden widget also reports itself as not visible, so without this check the
        // rows expecting no buttons would pass on a hidden panel.
        ASSERT_TRUE(welcome->isVisible());
        EXPECT_EQ(welcome->setUpButton()->isVisible(), c.setUp);
        EXPECT_EQ(welcome->prepareButton()->isVisible(), c.prepare);
        EXPECT_EQ(welcome->prepareCaption()->isVisible(), c.prepare);
        EXPECT_EQ(welcome->startButton()->isVisible(), c.start);
        EXPECT_EQ(welcome->microphoneOnlyButton()->isVisible(), c.start);
    }
    EXPECT_EQ(page().selection(), std::nullopt);
}

TEST_F(MeetingLibraryList, WelcomeActionsGoThroughTheCoordinator)
{
    coordinator.recordList.clear();
    page().welcome()->startButton()->click();
    page().welcome()->microphoneOnlyButton()->click();
    // The recorded suffix tells the two starts apart: 0 for the ordinary one, 1 for microphone
    // only.
    EXPECT_EQ(coordinator.calls, (QStringList{"requestManualStart:0", "requestManualStart:1"}));

    settings->setMeetingNotesEnabled(false);
    page().refresh();
    page().welcome()->setUpButton()->click();
    // Set-up both asks the coordinator to turn notes on and opens the settings.
    EXPECT_EQ(coordinator.calls.last(), QStringLiteral("setMeetingNotesEnabled:1"));
    EXPECT_TRUE(page().showingSettings());
}

} // namespace
} // namespace vrell
