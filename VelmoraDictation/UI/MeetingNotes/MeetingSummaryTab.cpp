/*
 * Builds the widgets that show a meeting's notes, or the reason there are none, and rebuilds them
 * whole when something they show has changed. The changed signals of the view and the coordinator,
 * and setRecord, lead to redraw, which compares a fresh snapshot with the last one drawn and stops
 * if they are equal. Otherwise the old content is dropped and the builders make a new tree, noting
 * its buttons in the member pointers as they go. Clicks go back out to the detail view, and
 * generate runs as an operation of that view, under the same kind that summaryButton looks for to
 * show its spinner.
 */
#include "MeetingSummaryTab.h"

#include "MeetingDetailView.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingViewParts.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"
#include "WrappedTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

Q_LOGGING_CATEGORY(summaryTabLog, "vrell.meetings.summary")

const QString summaryKind = QStringLiteral("summary");

QFont captionFont()
{
    return VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
}

// The label is made without a parent; the layout it is added to hands it to the widget that owns
// that layout. Secondary styling is the default, so body text has to pass false.
QLabel *wrapping(const QString &text, const QFont &font, bool secondary = true)
{
    auto *label = new WrappedTextLabel(text);
    label->setFont(font);
    if (secondary)
        MeetingViewParts::makeSecondary(*label);
    return label;
}

// The body text of notes: verbatim, selectable, wrapping.
QLabel *readingText(const QString &text)
{
    QLabel *label = wrapping(text, VelmoraBrand::systemFont(15, QFont::Normal), false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A titled section; the content goes into the returned column.
QWidget *documentSection(const QString &title, QVBoxLayout *&content)
{
    auto *section = new QWidget;
    section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column belongs to the section, so the pointer handed back is good only as long as the
    // section lives. The heading is its first entry, and whatever the caller adds lands below it.
    content = new QVBoxLayout(section);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    QLabel *heading = MeetingViewParts::plainLabel(title, VelmoraBrand::systemFont(16, QFont::DemiBold));
    heading->setObjectName(QStringLiteral("sectionTitle"));
    content->addWidget(heading);
    return section;
}

// With no items, the `empty` text takes the place of the rows. A caller that has already checked
// for items may pass a null string, as summary does for the reversed decisions.
QWidget *bulletSection(const QString &title, const QStringList &items, const QString &empty)
{
    QVBoxLayout *content = nullptr;
    QWidget *section = documentSection(title, content);
    if (items.isEmpty()) {
        content->addWidget(wrapping(empty, VelmoraBrand::font(VelmoraBrand::TextStyle::callout)));
        return section;
    }
    for (const QString &item : items) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel *bullet = MeetingViewParts::secondaryLabel(QStringLiteral("\u2022"),
                                                          VelmoraBrand::systemFont(13, QFont::Normal));
        bullet->setAccessibleName(QString());
        // Top alignment keeps the bullet beside the first line when the item wraps over several.
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(readingText(item), 1);
        content->addLayout(row);
    }
    return section;
}

} // namespace

MeetingSummaryTab::MeetingSummaryTab(MeetingDetailView &view, MeetingNotesCoordinating &coordinator, QWidget *parent)
    : MeetingRecordView(parent)
    , m_view(view)
    , m_coordinator(coordinator)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The tab keeps references to the view and the coordinator, so both must outlive it. The
    // connections themselves end with the tab, which is their receiver.
    connect(&m_view, &MeetingDetailView::changed, this, &MeetingSummaryTab::redraw);
    // The model's availability may change with any published state.
    connect(&m_coordinator, &MeetingNotesCoordinating::changed, this, &MeetingSummaryTab::redraw);
    // Draws once here, so content() is set as soon as the tab exists, without waiting for a
    // signal.
    redraw();
}

// No parent is passed, so the caller has to place the tab in a widget or delete it.
MeetingRecordView *MeetingSummaryTab::make(MeetingDetailView &view, MeetingNotesCoordinating &coordinator)
{
    return new MeetingSummaryTab(view, coordinator);
}

// The argument is unused: the view must already return the new record from record() when it calls
// this, or the snapshot matches the old one and nothing is redrawn.
void MeetingSummaryTab::setRecord(const MeetingRecord &)
{
    // The view hands the record it now shows; it is read from there.
    redraw();
}

QString MeetingSummaryTab::fallbackMessage(const MeetingRecord &record, const MeetingSummaryAvailability &availability)
{
    // The model's own message comes first, even when the meeting has no transcript either; the two
    // texts below are for the case that it gives none.
    if (availability.unavailableMessage)
        return *availability.unavailableMessage;
    if (!record.segments.isEmpty())
        return QStringLiteral(
            "Create a private summary of the decisions, tasks and open questions in this transcript.");
    return QStringLiteral("A summary can be generated after the meeting has a transcript.");
}

QString MeetingSummaryTab::ownerTitle(const MeetingActionItem &item, const MeetingRecord &record)
{
    // A name from MeetingPresentation::owner settles the title, whatever the grounding: "Ana"
    // gives "Ana · From transcript". The grounding only tells the two nameless cases apart.
    if (const std::optional<QString> name = MeetingPresentation::owner(item, record))
        return QStringLiteral("%1 \u00B7 From transcript").arg(*name);
    if (item.grounding == MeetingGrounding::unbacked)
        return QStringLiteral("Owner not verified");
    return QStringLiteral("No verified owner");
}

// Ids without a segment in this record are dropped, so the link never promises lines the
// transcript lacks. With segments a and b, the ids a, x, b give a, b. Each id scans the segments
// from the start.
QList<QUuid> MeetingSummaryTab::sources(const MeetingActionItem &item, const MeetingRecord &record)
{
    QList<QUuid> found;
    for (const QUuid &id : item.sourceSegmentIDs) {
        const bool named = std::any_of(record.segments.cbegin(), record.segments.cend(),
                                       [&id](const MeetingSegment &segment) { return segment.id == id; });
        if (named)
            found.append(id);
    }
    return found;
}

QString MeetingSummaryTab::sourceLinkTitle(qsizetype count)
{
    // One gives "View 1 source line" and three gives "View 3 source lines". Zero does not arise
    // from actionRow, which shows a notice in place of the link.
    return count == 1 ? QStringLiteral("View %1 source line").arg(count)
                      : QStringLiteral("View %1 source lines").arg(count);
}

// One rule for two moments: summaryButton uses it to enable the button, and generate asks again
// when it is clicked. An operation of whatever kind blocks a summary, as does a meeting in flight,
// an empty transcript or an unavailable model.
bool MeetingSummaryTab::mayGenerate(const MeetingRecord &record, bool operationRunning,
                                    const MeetingSummaryAvailability &availability)
{
    return !operationRunning && !MeetingStatuses::isInFlight(record.status) && !record.segments.isEmpty()
        && availability.isAvailable();
}

void MeetingSummaryTab::redraw()
{
    // The snapshot holds its own copy of the record, so a later change in the view's record shows
    // up as a difference. Whatever new state the drawing comes to depend on must join Drawn, or
    // its changes will not be drawn.
    const Drawn now{m_view.record(), m_view.hasOperation(), m_view.operationKind(),
                    m_coordinator.summaryAvailability()};
    // Before the first drawing m_drawn is empty, and an empty optional equals no value, so the
    // first call gets past this test.
    if (m_drawn == now)
        return;
    // Stored before the widgets are built, so a redraw set off during the building with the same
    // state returns at the comparison.
    m_drawn = now;

    // A button of the old drawing may be the one whose click got us here.
    if (m_content) {
        // Losing its parent takes the old content out of the layout and hides it at once, while
        // deleteLater leaves its buttons alive until the running click handler has returned.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // The builders set only the pieces they make. Without this reset, going from notes with action
    // items to notes without any would leave m_reminders pointing at a deleted button.
    m_generate = nullptr;
    m_generating = nullptr;
    m_reminders = nullptr;
    m_readTranscript = nullptr;
    m_sourceLinks.clear();
    const MeetingRecord &record = now.record;
    // The builders get references into `now`, which ends with this call, so the click handlers
    // they connect must copy what they need.
    m_content = record.notes ? summary(*record.notes, now.availability) : summaryFallback(now.availability);
    m_layout->addWidget(m_content);
}

QWidget *MeetingSummaryTab::summary(const MeetingNotes &notes, const MeetingSummaryAvailability &availability)
{
    auto *piece = new QWidget;
    auto *column = new QVBoxLayout(piece);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    QVBoxLayout *overview = nullptr;
    column->addWidget(documentSection(QStringLiteral("Overview"), overview));
    overview->addWidget(
        readingText(notes.overview.isEmpty() ? QStringLiteral("No overview was generated.") : notes.overview));
    // generatedAt is a number of seconds from a fixed reference date, so it is turned into a date
    // before being formatted for the default locale.
    const QString generated = DateText::abbreviatedWithShortTime(
        ReferenceDate::fromSecondsSinceReference(notes.generatedAt), QLocale());
    overview->addWidget(wrapping(QStringLiteral("Generated on this Mac \u00B7 %1").arg(generated), captionFont()));
    overview->addWidget(summaryButton(availability));
    // Notes already written stay readable when the model cannot be used; the reason is added below
    // the button.
    if (availability.unavailableMessage)
        overview->addWidget(wrapping(*availability.unavailableMessage, captionFont()));

    column->addWidget(MeetingViewParts::divider());
    column->addWidget(
        bulletSection(QStringLiteral("Decisions"), notes.decisions, QStringLiteral("No decisions were identified.")));
    column->addWidget(MeetingViewParts::divider());
    column->addWidget(actionItems(notes));
    column->addWidget(MeetingViewParts::divider());
    column->addWidget(bulletSection(QStringLiteral("Open questions"), notes.openQuestions,
                                    QStringLiteral("No open questions were identified.")));
    // Unlike the sections above, this one is left out along with its divider when it has nothing
    // to list.
    if (!notes.reversed.isEmpty()) {
        column->addWidget(MeetingViewParts::divider());
        column->addWidget(bulletSection(QStringLiteral("Changed or set aside"), notes.reversed, QString()));
    }
    return piece;
}

// Used only for a record without notes, so the button made here reads "Generate summary".
QWidget *MeetingSummaryTab::summaryFallback(const MeetingSummaryAvailability &availability)
{
    const MeetingRecord &record = m_view.record();
    QVBoxLayout *content = nullptr;
    QWidget *section = documentSection(QStringLiteral("Summary"), content);
    QLabel *message = readingText(fallbackMessage(record, availability));
    MeetingViewParts::makeSecondary(*message);
    content->addWidget(message);
    content->addWidget(summaryButton(availability));
    // When no summary can be made but a transcript exists, a link to the transcript is offered
    // instead. In other cases m_readTranscript stays null.
    if (!availability.isAvailable() && !record.segments.isEmpty()) {
        m_readTranscript = MeetingViewParts::linkButton(QStringLiteral("Read transcript"));
        connect(m_readTranscript, &QPushButton::clicked, &m_view,
                [view = &m_view] { view->setTab(MeetingDetailView::DetailTab::transcript); });
        content->addWidget(m_readTranscript, 0, Qt::AlignLeft);
    }
    return section;
}

QWidget *MeetingSummaryTab::summaryButton(const MeetingSummaryAvailability &availability)
{
    const MeetingRecord &record = m_view.record();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_generate = new QPushButton(record.notes ? QStringLiteral("Regenerate summary")
                                              : QStringLiteral("Generate summary"));
    // While an operation of another kind runs, the button is off but no spinner appears; the
    // spinner below needs the kind to be the summary's.
    m_generate->setEnabled(mayGenerate(record, m_view.hasOperation(), availability));
    connect(m_generate, &QPushButton::clicked, this, &MeetingSummaryTab::generate);
    layout->addWidget(m_generate);
    if (m_view.operationKind() == summaryKind) {
        QProgressBar *busy = MeetingViewParts::spinner(48);
        busy->setAccessibleName(QStringLiteral("Generating summary"));
        m_generating = busy;
        layout->addWidget(busy);
    }
    layout->addStretch(1);
    return row;
}

QWidget *MeetingSummaryTab::actionItems(const MeetingNotes &notes)
{
    QVBoxLayout *content = nullptr;
    QWidget *section = documentSection(QStringLiteral("Action items"), content);
    // Returning here leaves m_reminders null and m_sourceLinks empty, which is what the accessors
    // promise for absent pieces.
    if (notes.actionItems.isEmpty()) {
        content->addWidget(wrapping(QStringLiteral("No action items were identified."),
                                    VelmoraBrand::font(VelmoraBrand::TextStyle::callout)));
        return section;
    }
    auto *rows = new QVBoxLayout;
    rows->setSpacing(18);
    int number = 0;
    // Rows are built in the order of the items because actionRow appends to m_sourceLinks as it
    // goes. The number is raised before use, so the first row is 1.
    for (const MeetingActionItem &item : notes.actionItems)
        rows->addWidget(actionRow(item, ++number));
    content->addLayout(rows);

    const bool inFlight = MeetingStatuses::isInFlight(m_view.record().status);
    m_reminders = new QPushButton(QStringLiteral("Add to Reminders\u2026"));
    m_reminders->setEnabled(!m_view.hasOperation() && !inFlight);
    connect(m_reminders, &QPushButton::clicked, &m_view, &MeetingDetailView::loadReminders);
    content->addSpacing(2);
    content->addWidget(m_reminders, 0, Qt::AlignLeft);
    // A running operation also disables the button, but only a meeting still in flight gets a
    // written reason.
    if (inFlight)
        content->addWidget(
            wrapping(QStringLiteral("Finish the meeting before adding action items to Reminders."), captionFont()));
    return section;
}

QWidget *MeetingSummaryTab::actionRow(const MeetingActionItem &item, int number)
{
    const MeetingRecord &record = m_view.record();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QFont digits = VelmoraBrand::systemFont(13, QFont::Normal);
    MeetingViewParts::useTabularDigits(digits);
    QLabel *numberLabel = MeetingViewParts::secondaryLabel(QStringLiteral("%1.").arg(number), digits);
    // A least width and right alignment let the numbers 1 to 9 end at the same place, so the tasks
    // beside them start in line.
    numberLabel->setMinimumWidth(16);
    numberLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(numberLabel, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(7);
    column->addWidget(readingText(item.task));
    const QString owner = ownerTitle(item, record);
    // Only a name found by MeetingPresentation::owner earns the check mark; both nameless titles
    // get the warning sign.
    const bool named = MeetingPresentation::owner(item, record).has_value();
    auto *ownerLabel = new VelmoraLabel(owner, named ? PhosphorGlyph::checkCircle : PhosphorGlyph::warningCircle,
                                        PhosphorWeight::regular);
    ownerLabel->setFont(VelmoraBrand::systemFont(12, QFont::Normal));
    MeetingViewParts::makeSecondary(*ownerLabel);
    // Wrapping is set on the text label inside VelmoraLabel. If there is none, the owner is shown
    // as it is.
    if (auto *text = ownerLabel->findChild<QLabel *>())
        text->setWordWrap(true);
    column->addWidget(ownerLabel);
    if (item.due && !item.due->isEmpty())
        column->addWidget(
            wrapping(QStringLiteral("Due: %1").arg(*item.due), VelmoraBrand::systemFont(12, QFont::Normal)));
    const QList<QUuid> found = sources(item, record);
    if (found.isEmpty()) {
        // The null holds the item's place, so that entry i of m_sourceLinks belongs to action item
        // i. Three items with no source for the second give link, null, link.
        m_sourceLinks.append(nullptr);
        column->addWidget(
            wrapping(QStringLiteral("No transcript source attached. Review before sharing."), captionFont()));
    } else {
        QPushButton *link = MeetingViewParts::linkButton(sourceLinkTitle(found.size()));
        link->setFont(VelmoraBrand::systemFont(12, QFont::Normal));
        link->setAccessibleDescription(QStringLiteral("Open the transcript lines used for this action item"));
        // The handler runs long after `found` is gone, so it carries its own copy of the ids.
        const QSet<QUuid> lines(found.cbegin(), found.cend());
        connect(link, &QPushButton::clicked, &m_view, [view = &m_view, lines] { view->showSourceLines(lines); });
        m_sourceLinks.append(link);
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    layout->addLayout(column, 1);
    return row;
}

void MeetingSummaryTab::generate()
{
    const MeetingRecord &record = m_view.record();
    // The state may have moved on since the button was drawn, so the rule is asked again at the
    // click.
    if (!mayGenerate(record, m_view.hasOperation(), m_coordinator.summaryAvailability()))
        return;
    // The run can outlast this drawing and the tab, so it takes the coordinator's pointer and a
    // copy of the id, not `this` or the record. The coordinator must live until the run ends.
    MeetingNotesCoordinating *coordinator = &m_coordinator;
    const QUuid meetingID = record.id;
    // The inner lambda is a coroutine without captures. Its parameters are copied into the
    // coroutine's frame, whereas captures would vanish with the lambda object at the first
    // suspension. The task it returns is not kept; a QCoro task starts at once and goes on without
    // a holder.
    m_view.run(summaryKind, [coordinator, meetingID](MeetingOperationHandle handle) {
        // Progress, failures and cancellation are the coordinator's to show;
        // the run only waits for the end.
        [](MeetingNotesCoordinating *coordinator, QUuid meetingID, MeetingOperationHandle handle) -> QCoro::Task<void> {
            // An exception from the summary is logged and stops here, so that finish below is
            // still reached and the view's operation does not stay open.
            try {
                QCoro::Task<void> writing = coordinator->regenerateSummary(meetingID, handle.token());
                co_await writing;
            } catch (const std::exception &error) {
                qCWarning(summaryTabLog) << "A summary run ended with an error:" << error.what();
            }
            handle.finish();
        }(coordinator, meetingID, handle);
    });
}

} // namespace vrell
