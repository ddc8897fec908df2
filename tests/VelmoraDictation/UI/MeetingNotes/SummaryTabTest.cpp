/*
 * Opens meetings in a detail view and checks what its summary tab shows and does: the sections of
 * the notes, action items with owners and source links, the fallback texts of an unavailable
 * model, and the buttons that start a summary or add reminders. Each test builds a record, sets
 * the fake coordinator if it matters, calls open and then reads the widgets through tab() and
 * view(). Later changes reach the open view through publish. The coordinator can hold a summary
 * run and release it, which lets a test look at the state in between.
 */
#include "FocusVisibility.h"
#include "MeetingDetailFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/MeetingNotes/WrappedTextLabel.h"
#include "WaitForEvent.h"

#include <QFrame>
#include <QPushButton>

namespace vrell {
namespace {

using namespace testing;
using Tab = MeetingDetailView::DetailTab;

// Handed to the coordinator as its reason and then looked for in the tab as a whole text, so these
// tests need the tab to show the reason word for word.
const QString tooOld = QStringLiteral(
    "Summaries need macOS 26 with Apple Intelligence; transcript and export still work.");

class SummaryTabTest : public MeetingDetailFixture {
protected:
    // Works on its own copy of the finished meeting, so a test may go on to change the status of
    // the returned record before opening it.
    static MeetingRecord withNotes(const MeetingNotes &notes)
    {
        MeetingRecord record = finishedMeeting();
        record.notes = notes;
        return record;
    }

    // Collects labels at every depth by object name. findChildren follows the order of the object
    // tree, so comparing the list checks the order of the sections as well as their presence.
    static QStringList headings(const QWidget *root)
    {
        QStringList found;
        for (const QLabel *label : root->findChildren<QLabel *>()) {
            if (label->objectName() == QLatin1String("sectionTitle"))
                found << label->text();
        }
        return found;
    }
};

// Four sections are there even when one has no entries, as with the action items here. The fifth
// appears once notes.reversed has an entry.
TEST_F(SummaryTabTest, NotesShowTheirSectionsWithChangedPlansOnlyWhenThereAreSome)
{
    MeetingNotes notes;
    notes.overview = QStringLiteral("We planned the launch.");
    notes.decisions = {QStringLiteral("Ship in May")};
    notes.openQuestions = {QStringLiteral("Who writes the blog post?")};
    open(withNotes(notes));
    QWidget *content = tab().content();
    EXPECT_EQ(headings(content), (QStringList{"Overview", "Decisions", "Action items", "Open questions"}));
    // Four sections have three lines between them. A QLabel is a QFrame too, so the search stops
    // at direct children; labels deeper inside would otherwise be counted.
    EXPECT_EQ(content->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
    EXPECT_TRUE(texts(content).contains("We planned the launch."));
    EXPECT_TRUE(texts(content).contains("Ship in May"));

    notes.reversed = {QStringLiteral("The beta is set aside")};
    publish(withNotes(notes));
    // Fetched again because publishing may replace the content widget; the pointer from before the
    // update must not be relied on.
    content = tab().content();
    EXPECT_EQ(headings(content),
              (QStringList{"Overview", "Decisions", "Action items", "Open questions", "Changed or set aside"}));
    // The fifth section brings one more line, so the count goes from 3 to 4.
    EXPECT_EQ(content->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
}

// The lines between the sections are the brand's light divider, as on the
// other cards, and its links take the palette's link colour, the brand tint.
TEST_F(SummaryTabTest, SectionLinesAndLinksAreTheBrands)
{
    MeetingNotes notes;
    notes.overview = QStringLiteral("We planned the launch.");
    notes.decisions = {QStringLiteral("Ship in May")};
    open(withNotes(notes));
    QWidget *content = tab().content();
    const QList<QFrame *> lines = content->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly);
    // Without this check an empty list would let the loop below pass without testing a line.
    ASSERT_FALSE(lines.isEmpty());
    for (const QFrame *line : lines) {
        EXPECT_EQ(line->palette().color(QPalette::WindowText), VelmoraBrand::border(content->palette()));
        // The divider has to be translucent. An opaque colour would fail here even if it looked
        // the same on one background.
        EXPECT_NE(line->palette().color(QPalette::WindowText).alpha(), 255);
    }
    const QList<QPushButton *> links = content->findChildren<QPushButton *>();
    for (const QPushButton *link : links) {
        // A flat button with the pointing hand counts as a link; other push buttons in the content
        // are passed over.
        if (link->isFlat() && link->cursor().shape() == Qt::PointingHandCursor) {
            EXPECT_EQ(link->palette().color(QPalette::ButtonText), VelmoraBrand::tint(content->palette()));
        }
    }
}

// The Summary/Transcript switch shows its chosen tab filled with the brand
// tint, in light and dark appearance.
TEST_F(SummaryTabTest, TheChosenTabIsFilledWithTheBrandTint)
{
    open(withNotes(MeetingNotes()));
    // The same palette is set on the view and used for the expected tint, so each pass compares
    // the drawing with its own appearance.
    for (const QPalette &palette : {VelmoraBrand::withBrandColours(QPalette()), VelmoraBrand::darkPalette()}) {
        view().setPalette(palette);
        for (const Tab chosen : {Tab::summary, Tab::transcript}) {
            // The click comes before both grabs, so the two images show the same state: one button
            // chosen, the other not.
            view().tabButton(chosen)->click();
            const QImage image = view().tabButton(chosen)->grab().toImage();
            const QImage other =
                view().tabButton(chosen == Tab::summary ? Tab::transcript : Tab::summary)->grab().toImage();
            // Counts pixels that equal the tint exactly. QColor::rgb() leaves out the alpha value,
            // so red, green and blue decide.
            const auto tinted = [&palette](const QImage &drawn) {
                int count = 0;
                for (int y = 0; y < drawn.height(); ++y) {
                    for (int x = 0; x < drawn.width(); ++x)
                        count += drawn.pixelColor(x, y).rgb() == VelmoraBrand::tint(palette).rgb() ? 1 : 0;
                }
                return count;
            };
            // More than half, not all, because what is drawn over the fill takes pixels too. A
            // grab of 100 by 30 has 3000 pixels, so at least 1501 must have the tint.
            EXPECT_GT(tinted(image), image.width() * image.height() / 2);
            EXPECT_EQ(tinted(other), 0);
        }
    }
}

// Notes that exist but are empty differ from no notes at all: each section shows its own empty
// text, and the button offers to regenerate.
TEST_F(SummaryTabTest, EmptyFieldsShowTheirEmptyTextsAndNoReminderControls)
{
    MeetingNotes notes;
    notes.generatedAt = 1000;
    MeetingRecord record = withNotes(notes);
    // An unfinished meeting would show the Reminders hint if it had action items. With none, both
    // the hint and the button must be missing.
    record.status = MeetingStatus::summarizing;
    open(record);
    const QStringList shown = texts(tab().content());
    EXPECT_TRUE(shown.contains("No overview was generated."));
    // Checks the start of the line and leaves what follows the dot open, so the test does not
    // depend on how the time is written.
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(),
                            [](const QString &text) { return text.startsWith("Generated on this Mac \u00B7 "); }));
    EXPECT_TRUE(shown.contains("No decisions were identified."));
    EXPECT_TRUE(shown.contains("No action items were identified."));
    EXPECT_TRUE(shown.contains("No open questions were identified."));
    EXPECT_FALSE(shown.contains("Finish the meeting before adding action items to Reminders."));
    EXPECT_EQ(tab().remindersButton(), nullptr);
    EXPECT_EQ(tab().generateButton()->text(), "Regenerate summary");
}

// Five items cover the different forms of a row. The record is built first because the source ids
// have to belong to segments of the very record that is opened.
TEST_F(SummaryTabTest, ActionRowsShowNumberOwnerDueAndSources)
{
    MeetingRecord record = finishedMeeting();
    MeetingNotes notes;
    MeetingActionItem named = actionItem(QStringLiteral("Send the deck"));
    named.ownerSpeakerID = QStringLiteral("speaker-1");
    named.due = QStringLiteral("Friday");
    named.sourceSegmentIDs = {record.segments[1].id, record.segments[2].id};
    MeetingActionItem unbacked = actionItem(QStringLiteral("Book a room"), MeetingGrounding::unbacked);
    // An empty due date must leave out the whole text; the check for a bare "Due: " below would
    // catch a label without a value.
    unbacked.due = QString();
    // One id belongs to a segment and the other is new, so the row must say "View 1 source line".
    // Ids without a segment do not count.
    unbacked.sourceSegmentIDs = {record.segments[0].id, QUuid::createUuid()};
    MeetingActionItem unchecked = actionItem(QStringLiteral("Call the venue"), MeetingGrounding::unchecked);
    // Its single id matches no segment, so the row gets the text about the missing source and no
    // link.
    unchecked.sourceSegmentIDs = {QUuid::createUuid()};
    MeetingActionItem groundedWithoutOwner = actionItem(QStringLiteral("Write it up"));
    MeetingActionItem fifth = actionItem(QStringLiteral("Fifth"));
    notes.actionItems = {named, unbacked, unchecked, groundedWithoutOwner, fifth};
    record.notes = notes;
    open(record);

    const QStringList shown = texts(tab().content());
    for (const char *text :
         {"1.", "5.", "Speaker 1 \u00B7 From transcript", "Owner not verified", "No verified owner", "Due: Friday",
          "View 2 source lines", "View 1 source line", "No transcript source attached. Review before sharing."})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_EQ(shown.count("Due: Friday"), 1);
    EXPECT_FALSE(shown.contains("Due: "));

    const QList<VelmoraLabel *> owners = tab().content()->findChildren<VelmoraLabel *>();
    // One owner label for each item, in item order, which is why the indexes below can be matched
    // to the items above. The size must be right before they are used.
    ASSERT_EQ(owners.size(), 5);
    EXPECT_EQ(owners[0]->accessibleName(), "Speaker 1 \u00B7 From transcript");
    EXPECT_EQ(owners[1]->accessibleName(), "Owner not verified");
    EXPECT_EQ(owners[2]->accessibleName(), "No verified owner");

    const QList<QPushButton *> links = tab().sourceLinks();
    // The list keeps a place for each action item, and an item without a usable source has a null
    // pointer there. Callers can use the item's index but must check for null.
    ASSERT_EQ(links.size(), 5);
    EXPECT_EQ(links[2], nullptr);
    EXPECT_EQ(links[0]->accessibleDescription(), "Open the transcript lines used for this action item");
}

// Follows two links in turn. The second must replace the marks of the first, not add to them.
TEST_F(SummaryTabTest, ASourceLinkOpensTheTranscriptWithExactlyItsLinesMarked)
{
    MeetingRecord record = finishedMeeting();
    MeetingNotes notes;
    MeetingActionItem first = actionItem(QStringLiteral("Send the deck"));
    first.sourceSegmentIDs = {record.segments[1].id, record.segments[2].id};
    MeetingActionItem second = actionItem(QStringLiteral("Plan"));
    second.sourceSegmentIDs = {record.segments[0].id};
    notes.actionItems = {first, second};
    record.notes = notes;
    open(record);

    QTest::mouseClick(tab().sourceLinks()[0], Qt::LeftButton);
    EXPECT_EQ(view().tab(), Tab::transcript);
    // The transcript comes from the fixture and is checked before use, since it is there only once
    // the transcript tab has been opened.
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->highlighted, (QSet<QUuid>{record.segments[1].id, record.segments[2].id}));

    // The source links belong to the summary, so the view goes back there before the second click.
    view().setTab(Tab::summary);
    QTest::mouseClick(tab().sourceLinks()[1], Qt::LeftButton);
    EXPECT_EQ(view().tab(), Tab::transcript);
    // Tests the pointer on every try, because the transcript view may be gone or replaced while
    // waiting. The size falls from 2 to 1 once the second item's marks are in place.
    ASSERT_TRUE(vrell::testing::waitWithin([this] { return transcript && transcript->highlighted.size() == 1; }));
    EXPECT_EQ(view().highlightedSegments(), QSet<QUuid>{record.segments[0].id});
}

// Without notes the tab shows either the reason the model is unavailable or an invitation to
// create a summary. The generate button needs both an available model and a transcript.
TEST_F(SummaryTabTest, TheModelsAvailabilityDecidesTheFallbackAndTheGenerateButton)
{
    const QStringList unavailable{
        tooOld,
        "This Mac does not support Apple Intelligence summaries; transcript and export still work.",
        "Enable Apple Intelligence in System Settings to create summaries; transcript and export still work.",
        "Apple Intelligence is still preparing its local model. Try summarizing later; transcript and export still "
        "work.",
        "Apple Intelligence is currently unavailable; transcript and export still work.",
    };
    MeetingRecord unsummarized = finishedMeeting();
    unsummarized.notes.reset();
    for (const QString &message : unavailable) {
        // Set before open, so the tab is built with this reason from the start.
        coordinator.availability = MeetingSummaryAvailability::unavailable(message);
        open(unsummarized);
        EXPECT_TRUE(texts(tab().content()).contains(message)) << message.toStdString();
        EXPECT_EQ(tab().generateButton()->text(), "Generate summary");
        EXPECT_FALSE(tab().generateButton()->isEnabled());
        // Stops the test here if the button is missing; the click on the next line would otherwise
        // use a null pointer.
        ASSERT_NE(tab().readTranscriptButton(), nullptr);
        QTest::mouseClick(tab().readTranscriptButton(), Qt::LeftButton);
        EXPECT_EQ(view().tab(), Tab::transcript);
    }

    // The model is still unavailable from the last pass of the loop. With no lines to read, the
    // button that leads to the transcript must go as well.
    MeetingRecord silent = unsummarized;
    silent.segments.clear();
    open(silent);
    EXPECT_EQ(tab().readTranscriptButton(), nullptr);

    coordinator.availability = MeetingSummaryAvailability::available();
    open(unsummarized);
    EXPECT_TRUE(
        texts(tab().content())
            .contains("Create a private summary of the decisions, tasks and open questions in this transcript."));
    EXPECT_TRUE(tab().generateButton()->isEnabled());
    EXPECT_EQ(tab().readTranscriptButton(), nullptr);
    // The model is available now, so the disabled button below can be put down to the missing
    // transcript.
    open(silent);
    EXPECT_TRUE(texts(tab().content()).contains("A summary can be generated after the meeting has a transcript."));
    EXPECT_FALSE(tab().generateButton()->isEnabled());
}

TEST_F(SummaryTabTest, TheTabFollowsTheModelBecomingAvailable)
{
    coordinator.availability = MeetingSummaryAvailability::unavailable(tooOld);
    MeetingRecord record = finishedMeeting();
    record.notes.reset();
    open(record);
    EXPECT_FALSE(tab().generateButton()->isEnabled());
    coordinator.availability = MeetingSummaryAvailability::available();
    // Changing the field alone tells nobody. Publishing makes the open tab read the availability
    // again, without a second call to open.
    coordinator.publish();
    EXPECT_TRUE(tab().generateButton()->isEnabled());
    EXPECT_EQ(tab().readTranscriptButton(), nullptr);
}

// Existing notes stay on show when the model is unavailable; the reason is added and a new summary
// cannot be started.
TEST_F(SummaryTabTest, AnUnavailableModelIsExplainedUnderTheOverview)
{
    coordinator.availability = MeetingSummaryAvailability::unavailable(tooOld);
    MeetingNotes notes;
    notes.overview = QStringLiteral("Overview text");
    open(withNotes(notes));
    EXPECT_TRUE(texts(tab().content()).contains(tooOld));
    EXPECT_FALSE(tab().generateButton()->isEnabled());
}

// A meeting still being recorded or processed blocks the button. Completed, failed and cancelled
// meetings allow it, so a summary can be tried again after a failure.
TEST_F(SummaryTabTest, TheGenerateButtonWaitsForTheMeetingAndForOtherOperations)
{
    const struct {
        MeetingStatus status;
        bool enabled;
    } cases[] = {
        {MeetingStatus::recording, false}, {MeetingStatus::paused, false},      {MeetingStatus::transcribing, false},
        {MeetingStatus::diarizing, false}, {MeetingStatus::summarizing, false}, {MeetingStatus::completed, true},
        {MeetingStatus::failed, true},     {MeetingStatus::cancelled, true},
    };
    for (const auto &row : cases) {
        MeetingRecord record = finishedMeeting();
        record.status = row.status;
        open(record);
        EXPECT_EQ(tab().generateButton()->isEnabled(), row.enabled)
            << MeetingStatuses::rawValue(row.status).toStdString();
    }

    open(finishedMeeting());
    // The body ignores its handle and so never ends the operation, which stays active until
    // cancelOperation. As it is not a summary, the button is blocked but no indicator appears.
    view().run(QStringLiteral("calendar"), [](MeetingOperationHandle) {});
    EXPECT_FALSE(tab().generateButton()->isEnabled());
    EXPECT_EQ(tab().generatingIndicator(), nullptr);
    view().cancelOperation();
    EXPECT_TRUE(tab().generateButton()->isEnabled());
}

TEST_F(SummaryTabTest, GeneratingRunsTheCoordinatorsSummaryWithAnIndicatorUntilItEnds)
{
    // Must come before the click, so the run stays open long enough to check the indicator and the
    // disabled button.
    coordinator.hold();
    open(finishedMeeting());
    QTest::mouseClick(tab().generateButton(), Qt::LeftButton);
    EXPECT_EQ(coordinator.summarized, QList<QUuid>{QUuid(idA)});
    EXPECT_EQ(view().operationKind(), QStringLiteral("summary"));
    ASSERT_NE(tab().generatingIndicator(), nullptr);
    EXPECT_EQ(tab().generatingIndicator()->accessibleName(), "Generating summary");
    EXPECT_FALSE(tab().generateButton()->isEnabled());

    coordinator.release();
    ASSERT_TRUE(operationEnds());
    EXPECT_EQ(tab().generatingIndicator(), nullptr);
    EXPECT_TRUE(tab().generateButton()->isEnabled());
    // A run that ends normally must leave its token uncancelled; otherwise it could not be told
    // from one that was broken off.
    EXPECT_FALSE(coordinator.summaryToken->isCancelled());
}

TEST_F(SummaryTabTest, LeavingTheMeetingCancelsTheSummaryRun)
{
    coordinator.hold();
    open(finishedMeeting());
    QTest::mouseClick(tab().generateButton(), Qt::LeftButton);
    // The token is an optional that is filled once the run has started, so it is checked before it
    // is dereferenced.
    ASSERT_TRUE(coordinator.summaryToken.has_value());
    view().hide();
    EXPECT_TRUE(coordinator.summaryToken->isCancelled());
    EXPECT_FALSE(view().hasOperation());
    // Released after the checks, so the cancelled token and the cleared operation are the result
    // of hiding the view and not of the run ending.
    coordinator.release();
}

TEST_F(SummaryTabTest, AddToRemindersWaitsUntilTheMeetingIsFinished)
{
    MeetingNotes notes;
    notes.actionItems = {actionItem(QStringLiteral("Send the deck"))};
    MeetingRecord record = withNotes(notes);
    record.status = MeetingStatus::summarizing;
    open(record);
    ASSERT_NE(tab().remindersButton(), nullptr);
    EXPECT_EQ(tab().remindersButton()->text(), "Add to Reminders\u2026");
    EXPECT_FALSE(tab().remindersButton()->isEnabled());
    EXPECT_TRUE(texts(tab().content()).contains("Finish the meeting before adding action items to Reminders."));

    record.status = MeetingStatus::completed;
    // The local record was changed after open, so it has to be published for the open view to see
    // the new status.
    publish(record);
    EXPECT_TRUE(tab().remindersButton()->isEnabled());
    EXPECT_FALSE(texts(tab().content()).contains("Finish the meeting before adding action items to Reminders."));
}

// The label wraps plain text and reports the height for its present width, so a layout gives it
// neither too little room nor spare lines.
TEST_F(SummaryTabTest, WrappedTextAsksForExactlyTheLinesItsWidthNeeds)
{
    // Replacing each "ww" with "w " turns 60 letters into 30 short words, which gives the text
    // places to wrap. The tags at the front must stay visible as ordinary characters.
    WrappedTextLabel label(QStringLiteral("<b>not bold</b> ")
                           + QString(60, QLatin1Char('w')).replace(QStringLiteral("ww"), QStringLiteral("w ")));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    const int lineHeight = label.fontMetrics().lineSpacing();
    // The height of 10 is too small on purpose: the hint has to follow the width. At 2000 the text
    // fits on one line, at 60 it needs more than three.
    label.resize(2000, 10);
    EXPECT_LT(label.sizeHint().height(), 2 * lineHeight);
    label.resize(60, 10);
    EXPECT_GT(label.sizeHint().height(), 3 * lineHeight);
    EXPECT_EQ(label.sizeHint().height(), label.heightForWidth(60));
}

TEST_F(SummaryTabTest, EveryTabStopShowsItsFocus)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        // Both guards are named locals and last until the end of the pass. As unnamed temporaries
        // they would be destroyed at once, before the view is opened.
        const ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        MeetingRecord record = finishedMeeting();
        MeetingNotes notes;
        notes.overview = QStringLiteral("We planned the launch.");
        MeetingActionItem sourced = actionItem(QStringLiteral("Send the deck"));
        // Gives the item a source link, so that this kind of control is among those whose focus is
        // checked.
        sourced.sourceSegmentIDs = {record.segments[1].id, record.segments[2].id};
        notes.actionItems = {sourced};
        record.notes = notes;
        open(record);
        ASSERT_TRUE(showActive(view()));
        ASSERT_EQ(tab().sourceLinks().size(), 1);
        EXPECT_THAT(controlsWithoutVisibleFocus(view()), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace vrell
