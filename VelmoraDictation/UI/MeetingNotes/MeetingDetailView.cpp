/*
 * Builds the detail pane for one meeting record and keeps it in step with new values of that
 * record. The constructor lays out empty widgets and refresh fills them from m_record; setRecord
 * passes a new value to the hosted views, refreshes, then emits changed. Tab choices go through
 * setTab to refreshTabContent, which builds the transcript when it is first needed. Long work goes
 * through run, whose handle shares a cancel flag and token with the view, so that starting other
 * work, hiding or destroying the view cancels it. Sheets and deletion act through the coordinator,
 * which must outlive the view.
 */
#include "MeetingDetailView.h"

#include "FirstFittingStack.h"
#include "MeetingCalendarRow.h"
#include "MeetingCalendarSheet.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingRecordView.h"
#include "MeetingRecordingSection.h"
#include "MeetingRemindersSheet.h"
#include "MeetingRenameSheet.h"
#include "MeetingStateBanners.h"
#include "MeetingStatusText.h"
#include "MeetingViewParts.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/Brand/DestructiveConfirmation.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

const QString middleDot = QStringLiteral("\u00B7");

QToolButton *menuButton(const QString &title, QMenu *menu, QWidget *parent)
{
    return MeetingViewParts::menuButton(title, menu, VelmoraBrand::font(VelmoraBrand::TextStyle::callout), parent);
}

} // namespace

// Does nothing on a handle that was not filled by run. The call that run installs defers the real
// end and checks that it still applies, so calling this after a cancel or more than once is
// harmless.
void MeetingOperationHandle::finish() const
{
    if (m_finish)
        m_finish();
}

// The hosted summary is made near the end because its factory receives this view and may read it
// at once. The refresh after it fills the labels and emits no changed signal.
MeetingDetailView::MeetingDetailView(MeetingNotesCoordinating &coordinator, const MeetingRecord &record,
                                     MeetingDetailHostedViews hosted, bool increasedContrast, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_record(record)
    , m_hosted(std::move(hosted))
{
    // Contrast is the one display option known here; the others keep their defaults until
    // setDisplay is called.
    m_display.increaseContrast = increasedContrast;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(MeetingViewParts::divider());
    // Holds the coach panel's place between the header and the content. It stays empty until
    // refresh sees a live meeting.
    m_coachSlot = new QVBoxLayout;
    m_coachSlot->setSpacing(0);
    column->addLayout(m_coachSlot);

    m_content = new QStackedWidget;
    m_summaryScroll = new QScrollArea;
    m_summaryScroll->setWidgetResizable(true);
    m_summaryScroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    auto *document = new QWidget;
    // On a page 1000 wide, the two 24 margins leave 952: the column stops at 760 and the other 192
    // is split into 96 on each side.
    document->setMaximumWidth(760);
    document->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *summaryColumn = new QVBoxLayout(document);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(24);
    m_banners = new MeetingStateBanners(increasedContrast, document);
    summaryColumn->addWidget(m_banners);
    m_calendarRow = new MeetingCalendarRow(*this, m_coordinator, document);
    summaryColumn->addWidget(m_calendarRow);
    summaryColumn->addWidget(MeetingViewParts::divider());
    m_summarySlot = new QVBoxLayout;
    summaryColumn->addLayout(m_summarySlot);
    summaryColumn->addWidget(MeetingViewParts::divider());
    m_recording = new MeetingRecordingSection(m_coordinator, document);
    summaryColumn->addWidget(m_recording);
    summaryColumn->addStretch(1);
    // The column grows to its widest first; what is left is shared by the
    // two sides, which centres it.
    centre->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    centre->addWidget(document, 0, Qt::AlignTop);
    centre->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    m_summaryScroll->setWidget(page);
    // First page added, so the stack shows it until refreshTabContent picks another, which matches
    // the initial value of m_tab.
    m_content->addWidget(m_summaryScroll);
    m_noTranscript = new QWidget;
    m_content->addWidget(m_noTranscript);
    column->addWidget(m_content, 1);

    if (m_hosted.summary) {
        m_summary = m_hosted.summary(*this, m_coordinator);
        m_summarySlot->addWidget(m_summary);
    }
    refresh();
}

MeetingDetailView::~MeetingDetailView()
{
    // The hosted views are going too: they hear of nothing from here on.
    blockSignals(true);
    // The running work holds its own reference to the cancel flag, so it can still read the
    // cancellation after the view is gone.
    cancelOperation();
}

// The options are stored as well as passed on, because the transcript may not exist yet;
// refreshTabContent hands it the stored value when it builds one.
void MeetingDetailView::setDisplay(const DisplayAccessibilityOptions &display)
{
    m_display = display;
    m_banners->setIncreasedContrast(display.increaseContrast);
    if (m_transcript)
        m_transcript->setDisplay(display);
    if (m_summary)
        m_summary->setDisplay(display);
}

QString MeetingDetailView::exportLabel(MeetingNoteExportFormat format)
{
    switch (format) {
    case MeetingNoteExportFormat::text:
        return QStringLiteral("Plain text");
    case MeetingNoteExportFormat::markdown:
        return QStringLiteral("Markdown");
    case MeetingNoteExportFormat::srt:
        return QStringLiteral("SubRip subtitles");
    case MeetingNoteExportFormat::csv:
        return QStringLiteral("CSV");
    }
    // Reached only by a value outside the four formats, which gets an empty label.
    return {};
}

DestructiveConfirmation *MeetingDetailView::makeDeleteConfirmation(QWidget *parent)
{
    return new DestructiveConfirmation(QStringLiteral("Delete this meeting?"),
                                       QStringLiteral("The transcript, summary and any saved recordings will be "
                                                      "removed from this Mac. Reminders you already added are kept."),
                                       QStringLiteral("Delete meeting and recording"), parent);
}

// exec runs its own event loop, so other events, including the parent's destruction, can happen
// before it returns. A box destroyed that way counts as a refusal.
bool MeetingDetailView::confirmDeleteWithMessageBox(QWidget *parent)
{
    // The window may close, deleting the box, while it is shown.
    const QPointer<DestructiveConfirmation> box(makeDeleteConfirmation(parent));
    box->exec();
    if (!box)
        return false;
    const bool confirmed = box->confirmed();
    // Deleted here since its parent would otherwise keep every answered box until the parent
    // itself goes.
    delete box;
    return confirmed;
}

// Creates the header with empty texts and sets the members that refresh writes to, so it has to
// run before the first refresh.
QWidget *MeetingDetailView::buildHeader()
{
    using namespace MeetingViewParts;
    auto *header = new QWidget;
    header->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    m_title = plainLabel(QString(), VelmoraBrand::systemFont(22, QFont::DemiBold));
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleBlock->addWidget(m_title);
    m_dateAndLength = new FirstFittingStack;
    // The same texts are built twice, as a row at index 0 and stacked at index 1. refresh writes
    // both, so either arrangement can be shown without an update.
    m_dateAndLength->addArrangement(buildDateAndLength(0, true));
    m_dateAndLength->addArrangement(buildDateAndLength(1, false));
    titleBlock->addWidget(m_dateAndLength);
    column->addLayout(titleBlock);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *picker = new SegmentedControl;
    picker->setAccessibleName(QStringLiteral("Meeting content"));
    picker->setMinimumWidth(140);
    picker->setMaximumWidth(240);
    m_summaryTab = picker->addSegment(QStringLiteral("Summary"));
    m_transcriptTab = picker->addSegment(QStringLiteral("Transcript"));
    // Checked before the signal is connected: setTab must not run yet, because m_content is still
    // null while the header is being built.
    m_summaryTab->setChecked(true);
    connect(picker, &SegmentedControl::segmentChosen, this,
            [this](int index) { setTab(index == 0 ? DetailTab::summary : DetailTab::transcript); });
    row->addWidget(picker);
    row->addStretch(1);

    m_export = menuButton(QStringLiteral("Export"), buildExportMenu(), header);
    m_export->setToolTip(QStringLiteral("Save or copy this meeting"));
    m_export->setAccessibleName(QStringLiteral("Export meeting"));
    row->addWidget(m_export);

    auto *more = new QMenu(header);
    m_delete = more->addAction(QStringLiteral("Delete meeting\u2026"));
    connect(m_delete, &QAction::triggered, this, &MeetingDetailView::requestDelete);
    m_more = menuButton(QStringLiteral("More"), more, header);
    m_more->setAccessibleName(QStringLiteral("More meeting actions"));
    row->addWidget(m_more);
    column->addLayout(row);
    return header;
}

// The index picks the slot in the three label arrays and must be 0 or 1; a second call with the
// same index would leave the first call's labels without updates.
QWidget *MeetingDetailView::buildDateAndLength(int index, bool row)
{
    using namespace MeetingViewParts;
    auto *box = new QWidget;
    QBoxLayout *layout = row ? static_cast<QBoxLayout *>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(row ? 6 : 4);
    m_dateLabels[index] = secondaryLabel(QString(), VelmoraBrand::systemFont(12, QFont::Normal));
    QFont digits = VelmoraBrand::systemFont(12, QFont::Normal);
    MeetingViewParts::useTabularDigits(digits);
    m_durationLabels[index] = secondaryLabel(QString(), digits);
    m_statusLabels[index] = secondaryLabel(QString(), VelmoraBrand::systemFont(12, QFont::Normal));
    layout->addWidget(m_dateLabels[index]);
    // Only the row needs a dot between date and length; when stacked, they are on separate lines.
    if (row) {
        QLabel *dot = secondaryLabel(middleDot, VelmoraBrand::systemFont(12, QFont::Normal));
        layout->addWidget(dot);
    }
    // Only the digits keep equal widths; the status reads in the text's font.
    auto *lengthAndStatus = new QHBoxLayout;
    // No gap here, because the status text that refresh writes begins with its own space and dot.
    lengthAndStatus->setSpacing(0);
    lengthAndStatus->addWidget(m_durationLabels[index]);
    lengthAndStatus->addWidget(m_statusLabels[index]);
    layout->addLayout(lengthAndStatus);
    layout->addStretch(1);
    return box;
}

// Reads the row's labels; the stacked ones hold the same text.
QString MeetingDetailView::lengthAndStatus() const
{
    return m_durationLabels[0]->text() + m_statusLabels[0]->text();
}

QMenu *MeetingDetailView::buildExportMenu()
{
    auto *menu = new QMenu(this);
    QMenu *save = menu->addMenu(QStringLiteral("Save to file"));
    QMenu *copy = menu->addMenu(QStringLiteral("Copy"));
    // Each format gets one entry in both submenus. The handlers copy the format, as they outlive
    // the loop, but read the record's id when triggered.
    for (const MeetingNoteExportFormat format : MeetingNoteExportFormats::all) {
        connect(save->addAction(QStringLiteral("%1\u2026").arg(exportLabel(format))), &QAction::triggered, this,
                [this, format] { m_coordinator.exportMeeting(m_record.id, format); });
        connect(copy->addAction(exportLabel(format)), &QAction::triggered, this,
                [this, format] { m_coordinator.copyExport(m_record.id, format); });
    }
    return menu;
}

QPushButton *MeetingDetailView::tabButton(DetailTab tab) const
{
    return tab == DetailTab::summary ? m_summaryTab : m_transcriptTab;
}

// m_tab has to be set before refreshTabContent, which reads it. Checking the button keeps the
// picker right when the change comes from code, as in showSourceLines, and not from a click.
void MeetingDetailView::setTab(DetailTab tab)
{
    m_tab = tab;
    tabButton(tab)->setChecked(true);
    refreshTabContent();
}

// The old ids must be read before m_record is overwritten. The signal comes last, so listeners
// find the record, the selection and the hosted views already updated.
void MeetingDetailView::setRecord(const MeetingRecord &record)
{
    const QList<QUuid> before = actionItemIDs();
    m_record = record;
    // The comparison includes order: going from items A, B to A, C or to B, A recomputes the
    // selection, while a reworded item with the same id leaves it alone.
    if (actionItemIDs() != before)
        m_selectedActions = MeetingPresentation::selectedActions(m_selectedActions, m_record);
    if (m_transcript)
        m_transcript->setRecord(m_record);
    if (m_summary)
        m_summary->setRecord(m_record);
    refresh();
    emit changed();
}

void MeetingDetailView::showSourceLines(const QSet<QUuid> &segments)
{
    m_highlightedSegments = segments;
    // The transcript takes its marks when it is built.
    if (m_transcript) {
        m_content->removeWidget(m_transcript);
        // Deleted later, not at once, so that a call coming from the transcript's own code does
        // not destroy it while that code still runs.
        m_transcript->deleteLater();
        // Without this reset, refreshTabContent would see a transcript, skip building one and keep
        // working with the old one.
        m_transcript = nullptr;
    }
    setTab(DetailTab::transcript);
}

// Gives the ids in the order of the notes, or an empty list when the record has no notes.
QList<QUuid> MeetingDetailView::actionItemIDs() const
{
    QList<QUuid> ids;
    if (m_record.notes) {
        for (const MeetingActionItem &item : m_record.notes->actionItems)
            ids.append(item.id);
    }
    return ids;
}

// Redraws the view's own parts from m_record. It does not update the hosted summary or transcript
// and does not emit changed; setRecord does both.
void MeetingDetailView::refresh()
{
    const QString title = MeetingPresentation::title(m_record);
    m_title->setText(title);
    MeetingViewParts::limitLines(*m_title, 2);
    const QString date = DateText::abbreviatedWithShortTime(
        ReferenceDate::fromSecondsSinceReference(m_record.startedAt), QLocale());
    // The text starts with a space and the dot so that it joins straight onto the length: length L
    // and status S read as "L · S".
    const QString status = QStringLiteral(" %1 %2").arg(middleDot, MeetingStatusText::label(m_record.status));
    for (int index = 0; index < 2; ++index) {
        m_dateLabels[index]->setText(date);
        m_durationLabels[index]->setText(MeetingPresentation::duration(m_record.duration()));
        m_statusLabels[index]->setText(status);
    }

    // Either transcript segments or notes are enough to export; a record with neither has the menu
    // disabled.
    m_export->setEnabled(!m_record.segments.isEmpty() || m_record.notes.has_value());
    const bool inFlight = MeetingStatuses::isInFlight(m_record.status);
    m_delete->setEnabled(!inFlight);
    m_more->setToolTip(inFlight ? QStringLiteral("Finish the meeting before deleting it")
                                : QStringLiteral("More meeting actions"));

    const bool live = MeetingStatusText::isLive(m_record.status);
    // Built at the first refresh that finds the meeting live and then kept, so the updates of a
    // live meeting do not restart the panel. It is destroyed once the status is no longer live.
    if (live && !m_coach && m_hosted.coach) {
        m_coach = new QWidget;
        auto *slot = new QVBoxLayout(m_coach);
        slot->setContentsMargins(0, 0, 0, 0);
        slot->setSpacing(0);
        slot->addWidget(m_hosted.coach(m_coordinator, m_record.id));
        // The divider belongs to the panel, so deleting the panel removes both.
        slot->addWidget(MeetingViewParts::divider());
        m_coachSlot->addWidget(m_coach);
    } else if (!live && m_coach) {
        delete m_coach;
        m_coach = nullptr;
    }

    m_banners->setRecord(m_record);
    m_recording->setRecord(m_record);
}

// Builds the transcript when its tab is first shown, or shown again after showSourceLines dropped
// it. With the transcript tab chosen and no transcript factory, the empty page is shown.
void MeetingDetailView::refreshTabContent()
{
    if (m_tab == DetailTab::transcript && !m_transcript && m_hosted.transcript) {
        // The transcript keeps this callback, so it holds a guarded pointer and does nothing once
        // the view is gone.
        QPointer<MeetingDetailView> self(this);
        m_transcript = m_hosted.transcript(m_record, m_highlightedSegments, [self](const QString &speakerID) {
            if (!self)
                return;
            emit self->renameSpeakerRequested(speakerID);
            self->beginRename(speakerID);
        });
        // The factory takes no display options, so a new transcript gets the current ones here.
        m_transcript->setDisplay(m_display);
        m_content->addWidget(m_transcript);
    }
    if (m_tab == DetailTab::transcript && m_transcript)
        m_content->setCurrentWidget(m_transcript);
    else if (m_tab == DetailTab::summary)
        m_content->setCurrentWidget(m_summaryScroll);
    else
        m_content->setCurrentWidget(m_noTranscript);
}

void MeetingDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The tab follows the status only when the view first comes on screen;
    // afterwards it stays where the user put it.
    if (!m_appeared && MeetingStatusText::isLive(m_record.status))
        setTab(DetailTab::transcript);
    else
        refreshTabContent();
    // Set on the first showing whatever the status, so a meeting that becomes live later does not
    // switch tabs when the view is shown again.
    m_appeared = true;
}

void MeetingDetailView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window's hide comes from the window system: the view stays,
    // and so does its work.
    if (event->spontaneous() || !hasOperation())
        return;
    // Qt is walking the children it hides: the views that redraw on a
    // change hear of the cancellation in a later turn.
    abandonOperation();
    // Tied to this view, so the signal is dropped if the view is destroyed before that turn.
    QTimer::singleShot(0, this, [this] { emit changed(); });
}

// Emits changed once when idle and twice when it replaces running work: first with no operation,
// then with the new one. The action is called last, when the operation's state is already in
// place.
void MeetingDetailView::run(const QString &kind, std::function<void(MeetingOperationHandle)> action)
{
    cancelOperation();
    const QUuid id = QUuid::createUuid();
    m_operationID = id;
    m_operationKind = kind;
    // Each run has its own flag. A replaced operation keeps reading the old one, which stays true,
    // whatever happens to its successor.
    auto cancelled = std::make_shared<bool>(false);
    m_operationCancelled = cancelled;
    // The previous token may have been cancelled just above, so the new work needs a fresh one.
    m_operationToken = CancellationToken();
    emit changed();

    MeetingOperationHandle handle;
    handle.m_cancelled = cancelled;
    handle.m_token = m_operationToken;
    // The view may be gone by the time the work ends: the guard drops the end.
    QPointer<MeetingDetailView> self(this);
    handle.m_finish = [self, cancelled, id] {
        // Deferred, so even an action that finishes before it returns is cleared in a later turn.
        // If A is replaced by B, A's late end finds its flag set and leaves B's state alone.
        QTimer::singleShot(0, [self, cancelled, id] {
            if (!self || *cancelled || self->m_operationID != id)
                return;
            self->clearOperation();
            emit self->changed();
        });
    };
    action(handle);
}

void MeetingDetailView::cancelOperation()
{
    // Read first, because abandonOperation clears the state that hasOperation looks at. With
    // nothing running, no change is announced.
    const bool running = hasOperation();
    abandonOperation();
    if (running)
        emit changed();
}

void MeetingDetailView::abandonOperation()
{
    // The flag is raised before clearOperation drops the view's reference; the handle still holds
    // it and sees the new value.
    if (m_operationCancelled)
        *m_operationCancelled = true;
    m_operationToken.cancel();
    clearOperation();
}

// Shared by the normal end and by cancelling, so it touches neither the flag's value nor the
// token. The three are reset together, since hasOperation reads one while the getters expose the
// others.
void MeetingDetailView::clearOperation()
{
    m_operationID.reset();
    m_operationKind.reset();
    m_operationCancelled.reset();
}

// This and the two getters below return null once their sheet has been destroyed, as the members
// are guarded pointers.
MeetingCalendarSheet *MeetingDetailView::calendarSheet() const
{
    return m_calendarSheet;
}

MeetingRemindersSheet *MeetingDetailView::remindersSheet() const
{
    return m_remindersSheet;
}

MeetingRenameSheet *MeetingDetailView::renameSheet() const
{
    return m_renameSheet;
}

void MeetingDetailView::loadCalendar()
{
    // The old sheet is closed before the new one exists, because closing it cancels the running
    // operation and must not hit the new sheet's loading.
    if (m_calendarSheet)
        m_calendarSheet->reject();
    m_calendarSheet = new MeetingCalendarSheet(*this, m_coordinator);
    m_calendarSheet->present();
    m_calendarSheet->loadCandidates();
}

void MeetingDetailView::loadReminders()
{
    if (m_remindersSheet)
        m_remindersSheet->reject();
    // Emptied before the sheet is made, so that it starts with no action items selected.
    m_selectedActions.clear();
    m_remindersSheet = new MeetingRemindersSheet(*this, m_coordinator);
    m_remindersSheet->present();
    m_remindersSheet->loadLists();
}

// Returns silently when the speaker cannot be renamed, leaving a rename sheet that is already open
// as it was.
void MeetingDetailView::beginRename(const QString &speakerID)
{
    if (!MeetingRenameSheet::canRename(m_record, speakerID))
        return;
    if (m_renameSheet)
        m_renameSheet->reject();
    m_renameSheet = new MeetingRenameSheet(*this, m_coordinator, speakerID);
    m_renameSheet->present();
}

void MeetingDetailView::requestDelete()
{
    if (MeetingStatuses::isInFlight(m_record.status))
        return;
    // The view may be replaced while the confirmation is open.
    QPointer<MeetingDetailView> self(this);
    // What is needed after the confirmation is copied to locals, since members cannot be read once
    // the view is gone. The local copy of the callback also keeps it alive while it runs.
    const QUuid id = m_record.id;
    MeetingNotesCoordinating *coordinator = &m_coordinator;
    const DeleteConfirmation confirm = m_confirmDelete;
    // A missing confirmation callback means no deletion, not deletion without asking.
    if (!confirm || !confirm(this))
        return;
    // Work on this meeting is cancelled before its record goes. If the view has gone meanwhile,
    // its destructor has done that, and a confirmed deletion still goes ahead.
    if (self)
        self->cancelOperation();
    coordinator->deleteMeeting(id);
}

// Returned without a parent, as is sheetMessage's widget; the caller has to place it in a layout
// or give it an owner.
QWidget *MeetingDetailView::sheetHeader(const QString &title, const QString &subtitle)
{
    using namespace MeetingViewParts;
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(plainLabel(title, VelmoraBrand::systemFont(20, QFont::DemiBold)));
    QLabel *detail = secondaryLabel(subtitle, VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    detail->setWordWrap(true);
    column->addWidget(detail);
    return header;
}

QWidget *MeetingDetailView::sheetMessage(const QString &text, bool loading)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // Equal stretches above and below keep the message, and the spinner if there is one, in the
    // vertical middle of the sheet.
    column->addStretch(1);
    if (loading) {
        auto *busy = MeetingViewParts::spinner(32);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    }
    QLabel *message = MeetingViewParts::secondaryLabel(text, VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    column->addStretch(1);
    return body;
}

} // namespace vrell
