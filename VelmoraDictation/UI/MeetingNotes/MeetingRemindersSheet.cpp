/*
 * Lets the user pick a meeting's action items and a list, and hands them to the coordinator to be
 * written as reminders. Loading the lists and writing the reminders both run through ask(), under
 * the kinds "lists" and "reminders", and their answers arrive in applyLists() and applyWrite().
 * The selection is kept in the detail view, while the lists, the chosen list and the last result
 * are kept here. Whatever changes, refresh() brings the widgets in line with that state, and it
 * rebuilds the rows only if the items or their failures differ from those shown.
 */
#include "MeetingRemindersSheet.h"

#include "MeetingDetailView.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vrell {
namespace {

// refresh() compares these with the view's running operation to decide whether the loading row or
// the adding spinner shows.
const QString listsKind = QStringLiteral("lists");
const QString remindersKind = QStringLiteral("reminders");

QFont captionFont()
{
    return VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
}

// The returned holder becomes the content's parent, so hiding that parent hides the margins along
// with the content.
QWidget *padded(QWidget *content, int left, int top, int right, int bottom)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(content);
    return holder;
}

} // namespace

MeetingRemindersSheet::MeetingRemindersSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator)
    : MeetingSheet(view)
    , m_coordinator(coordinator)
{
    using namespace MeetingViewParts;
    setWindowTitle(QStringLiteral("Add to Reminders"));
    setFixedSize(500, 500);
    addHeader(QStringLiteral("Add to Reminders"),
              QStringLiteral("Choose the actions and a list. Copies may sync through the list\u2019s configured "
                             "account."));

    auto *destination = new QWidget;
    // Holds three pages, of which one shows at a time: the loading row, the message for no lists,
    // and the picker. refresh() chooses between them.
    m_destination = new QStackedLayout(destination);
    m_loading = new QWidget;
    auto *loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->addWidget(spinner(32));
    loadingRow->addWidget(
        secondaryLabel(QStringLiteral("Loading lists\u2026"), VelmoraBrand::font(VelmoraBrand::TextStyle::callout)));
    loadingRow->addStretch(1);
    m_destination->addWidget(m_loading);
    m_noLists = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_noLists->setWordWrap(true);
    m_destination->addWidget(m_noLists);
    auto *pickerRow = new QWidget;
    auto *pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    m_picker = new QComboBox;
    m_picker->setAccessibleName(QStringLiteral("Destination"));
    auto *pickerLabel = new QLabel(QStringLiteral("Destination"));
    pickerLabel->setBuddy(m_picker);
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addWidget(m_picker, 1);
    m_destination->addWidget(pickerRow);
    column().addWidget(padded(destination, 24, 0, 24, 16));
    // activated fires only when the user picks an entry, not when code sets the index, so
    // chooseList() has to store the id itself.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_listID = m_picker->itemData(index).toString();
        refresh();
    });

    column().addWidget(divider());
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    m_rows = new QVBoxLayout(page);
    m_rows->setContentsMargins(24, 0, 24, 0);
    m_rows->setSpacing(0);
    // The stretch stays last and pushes the rows to the top; rebuildRows() inserts its holder in
    // front of it.
    m_rows->addStretch(1);
    scroll->setWidget(page);
    column().addWidget(scroll, 1);

    m_result = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_result->setWordWrap(true);
    column().addWidget(padded(m_result, 24, 12, 24, 12));
    column().addWidget(divider());

    m_close = new QPushButton(QStringLiteral("Cancel"));
    m_add = prominentButton(QStringLiteral("Add reminders"));
    connect(m_add, &QPushButton::clicked, this, &MeetingRemindersSheet::addReminders);
    QHBoxLayout *footer = addFooter(m_close, m_add);
    QProgressBar *adding = spinner(32);
    adding->setAccessibleName(QStringLiteral("Adding reminders"));
    m_adding = adding;
    // Places the spinner just before the footer's last item.
    footer->insertWidget(footer->count() - 1, m_adding);
    cancelsOperationWhenClosed();

    // The view supplies the record, the selection and the running operation, the coordinator its
    // status message, so a change in either has to refresh the sheet.
    connect(&m_view, &MeetingDetailView::changed, this, &MeetingRemindersSheet::refresh);
    connect(&m_coordinator, &MeetingNotesCoordinating::changed, this, &MeetingRemindersSheet::refresh);
    refresh();
}

QString MeetingRemindersSheet::resultLine(const MeetingReminderWriteResult &result)
{
    return QStringLiteral("%1 added \u00B7 %2 already in Reminders \u00B7 %3 need retry")
        .arg(result.createdCount())
        .arg(result.existingCount())
        .arg(result.failedCount());
}

// A record without notes yields an empty list, and so a sheet without rows.
QList<MeetingActionItem> MeetingRemindersSheet::actionItems() const
{
    const MeetingRecord &record = m_view.record();
    return record.notes ? record.notes->actionItems : QList<MeetingActionItem>();
}

void MeetingRemindersSheet::loadLists()
{
    MeetingNotesCoordinating *coordinator = &m_coordinator;
    // The request holds just the coordinator pointer and touches nothing in the sheet; only the
    // second function, which takes the answer, does.
    ask<QList<MeetingReminderList>>(
        listsKind, [coordinator](CancellationToken token) { return coordinator->reminderLists(token); },
        [this](const QList<MeetingReminderList> &lists) { applyLists(lists); });
}

void MeetingRemindersSheet::applyLists(const QList<MeetingReminderList> &lists)
{
    m_lists = lists;
    // The refilled picker falls back to its "Choose a list" entry, so the earlier choice is
    // dropped with it and the user has to choose again.
    m_listID.clear();
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    m_picker->addItem(QStringLiteral("Choose a list"), QString());
    for (const MeetingReminderList &list : m_lists)
        m_picker->addItem(QStringLiteral("%1 \u00B7 %2").arg(list.title, list.sourceTitle), list.id);
    refresh();
}

void MeetingRemindersSheet::chooseList(const QString &listID)
{
    // An id that is not in the picker leaves the present choice as it was.
    const int index = m_picker->findData(listID);
    if (index < 0)
        return;
    m_picker->setCurrentIndex(index);
    m_listID = listID;
    refresh();
}

void MeetingRemindersSheet::setChecked(const QUuid &actionItemID, bool checked)
{
    // Works on a copy and hands the whole set back, since the view owns the selection.
    QSet<QUuid> selected = m_view.selectedActions();
    if (checked)
        selected.insert(actionItemID);
    else
        selected.remove(actionItemID);
    m_view.setSelectedActions(selected);
    refresh();
}

void MeetingRemindersSheet::addReminders()
{
    const MeetingRecord &record = m_view.record();
    // Both conditions are tested here as well as in refresh(), so a call that does not come from
    // the button starts no write without actions or a list.
    const QSet<QUuid> ids = MeetingPresentation::selectedActions(m_view.selectedActions(), record);
    if (ids.isEmpty())
        return;
    if (!listChosen())
        return;
    MeetingNotesCoordinating *coordinator = &m_coordinator;
    ask<std::optional<MeetingReminderWriteResult>>(
        remindersKind,
        [coordinator, meetingID = record.id, ids, listID = m_listID](CancellationToken token) {
            return coordinator->addReminders(meetingID, ids, listID, token);
        },
        [this](const std::optional<MeetingReminderWriteResult> &result) { applyWrite(result); });
}

void MeetingRemindersSheet::applyWrite(const std::optional<MeetingReminderWriteResult> &result)
{
    // No result means the outcome is unknown. The selection and the earlier failures stay as they
    // are, so the same actions can be sent again.
    if (!result) {
        m_resultMessage = m_coordinator.statusMessage().value_or(
            QStringLiteral("The actions could not be confirmed. Try again to check for existing copies."));
        refresh();
        return;
    }
    m_resultMessage = resultLine(*result);
    m_failures.clear();
    // Only failed actions stay selected: if two of five outcomes failed, those two keep their
    // check marks and the button reads "Add 2", ready for another try.
    QSet<QUuid> retry;
    for (const MeetingReminderOutcome &outcome : result->outcomes) {
        if (outcome.disposition != MeetingReminderDisposition::failed)
            continue;
        m_failures.append(outcome);
        retry.insert(outcome.actionItemID);
    }
    m_view.setSelectedActions(retry);
    refresh();
}

// Looks the id up among the loaded lists instead of asking whether one is set, so an id that the
// latest load did not return does not count.
bool MeetingRemindersSheet::listChosen() const
{
    return std::any_of(m_lists.cbegin(), m_lists.cend(),
                       [this](const MeetingReminderList &list) { return list.id == m_listID; });
}

// Empty unless the message page is the one showing, even if the label still holds an older text.
QString MeetingRemindersSheet::destinationMessage() const
{
    return m_destination->currentWidget() == m_noLists ? m_noLists->text() : QString();
}

QStringList MeetingRemindersSheet::notesOf(const QUuid &actionItemID) const
{
    return m_notes.value(actionItemID);
}

void MeetingRemindersSheet::refresh()
{
    const bool busy = m_view.hasOperation();
    // Loading is tested first because the lists are usually still empty then, and the message for
    // no lists would show too early.
    if (m_view.operationKind() == listsKind) {
        m_destination->setCurrentWidget(m_loading);
    } else if (m_lists.isEmpty()) {
        m_noLists->setText(m_coordinator.statusMessage().value_or(
            QStringLiteral("No writable lists are available. Create a list in Reminders, then try again.")));
        m_destination->setCurrentWidget(m_noLists);
    } else {
        m_destination->setCurrentWidget(m_picker->parentWidget());
    }
    m_picker->setEnabled(!busy);

    // Ticking a box changes neither value, so the rows stay in place and only their check marks
    // and enabled state are updated below.
    if (actionItems() != m_shownItems || m_failures != m_shownFailures)
        rebuildRows();
    const QSet<QUuid> &selected = m_view.selectedActions();
    for (auto check = m_checks.cbegin(); check != m_checks.cend(); ++check) {
        // Without the blocker, setChecked() would emit toggled, which writes the selection back
        // and calls refresh() again from inside this loop.
        const QSignalBlocker quiet(check.value());
        check.value()->setChecked(selected.contains(check.key()));
        check.value()->setEnabled(!busy);
    }

    // The parent is the holder made by padded(); hiding only the label would leave its margins as
    // a gap.
    m_result->parentWidget()->setVisible(m_resultMessage.has_value());
    m_result->setText(m_resultMessage.value_or(QString()));
    m_result->setAccessibleName(QStringLiteral("Reminders result: %1").arg(m_resultMessage.value_or(QString())));
    // Once there is a message, including one for an unconfirmed write, the button no longer offers
    // to cancel.
    m_close->setText(m_resultMessage ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_adding->setVisible(m_view.operationKind() == remindersKind);
    const qsizetype count = selected.size();
    m_add->setText(count == 0 ? QStringLiteral("Add reminders") : QStringLiteral("Add %1").arg(count));
    m_add->setAccessibleName(QStringLiteral("Add %1 selected actions to Reminders").arg(count));
    // Needs all three: no operation running, at least one action selected, and a list from the
    // current load.
    m_add->setEnabled(!busy && count > 0 && listChosen());
}

void MeetingRemindersSheet::rebuildRows()
{
    // Recorded before the rows are built, because refresh() compares against these two to decide
    // on the next rebuild.
    m_shownItems = actionItems();
    m_shownFailures = m_failures;
    if (m_rowsHolder) {
        // A check box of the old rows may be the sender that got us here.
        m_rowsHolder->setParent(nullptr);
        m_rowsHolder->deleteLater();
    }
    // Both maps describe the old rows, and m_checks points at their check boxes, so they are
    // emptied before reminderChoice() fills them again.
    m_checks.clear();
    m_notes.clear();
    m_rowsHolder = new QWidget;
    auto *column = new QVBoxLayout(m_rowsHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype index = 0; index < m_shownItems.size(); ++index) {
        column->addWidget(padded(reminderChoice(m_shownItems[index]), 0, 14, 0, 14));
        // Dividers go between rows only: three items get two.
        if (index + 1 < m_shownItems.size())
            column->addWidget(MeetingViewParts::divider());
    }
    m_rows->insertWidget(0, m_rowsHolder);
}

// Builds one row and registers it: the check box goes into m_checks, where refresh() sets its
// state, and the small notes under the task go into m_notes for notesOf().
QWidget *MeetingRemindersSheet::reminderChoice(const MeetingActionItem &item)
{
    using namespace MeetingViewParts;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *check = new QCheckBox;
    check->setAccessibleName(item.task);
    // The handler keeps a copy of the id, since the item is a reference into m_shownItems, which
    // the next rebuild replaces.
    const QUuid id = item.id;
    connect(check, &QCheckBox::toggled, this, [this, id](bool checked) { setChecked(id, checked); });
    m_checks.insert(id, check);
    layout->addWidget(check, 0, Qt::AlignTop);

    auto *label = new QVBoxLayout;
    label->setContentsMargins(5, 0, 0, 0);
    label->setSpacing(5);
    QLabel *task = plainLabel(item.task, VelmoraBrand::systemFont(14, QFont::Normal));
    task->setWordWrap(true);
    label->addWidget(task);
    QStringList notes;
    if (item.grounding != MeetingGrounding::grounded) {
        notes << QStringLiteral("Owner not verified");
        label->addWidget(secondaryLabel(notes.last(), captionFont()));
    }
    // Looks for a failure of this action in the last confirmed write; one without a message of its
    // own gets the general retry text.
    const auto failure = std::find_if(
        m_failures.cbegin(), m_failures.cend(),
        [&id](const MeetingReminderOutcome &outcome) { return outcome.actionItemID == id; });
    if (failure != m_failures.cend()) {
        notes << failure->errorMessage.value_or(QStringLiteral("This action could not be saved. Select it to retry."));
        auto *warning = new VelmoraLabel(notes.last(), PhosphorGlyph::warningCircle, PhosphorWeight::regular);
        warning->setFont(captionFont());
        makeSecondary(*warning);
        // The text sits in a QLabel inside the VelmoraLabel, so wrapping is set there, if one is
        // found.
        if (auto *text = warning->findChild<QLabel *>())
            text->setWordWrap(true);
        label->addWidget(warning);
    }
    // Stored even when empty, with the owner note ahead of the failure, in the order they appear
    // in the row.
    m_notes.insert(id, notes);
    layout->addLayout(label, 1);
    return row;
}

} // namespace vrell
