/*
 * Copies selected action items into a reminders list and reports one outcome for each.
 * addSelected() first checks the caller, the account, the access and the selection, then reads the
 * lists, raises the busy flag, looks up all markers at once and creates what is absent, one
 * reminder after another. The marker ties the steps together: it is the key of the lookup and is
 * handed over with each new reminder, so a repeated run recognises earlier copies. The adapter and
 * the busy flag live in a shared state that a running coroutine holds too.
 */
#include "RemindersWriteBack.h"

#include "Meetings/MeetingNoteExport.h"
#include "PlainStringOrder.h"
#include "RemindersWriteBackError.h"
#include "UuidText.h"

#include <QCryptographicHash>
#include <algorithm>

namespace vrell {
namespace {

using Kind = RemindersWriteBackError::Kind;

// Both a cancelled token and an outdated caller end as a cancellation, so callers need not tell
// them apart. It is asked again after suspensions, because either may have changed meanwhile.
void throwUnlessCurrent(const CancellationToken &token, const std::function<bool()> &isCurrent)
{
    token.throwIfCancelled();
    if (!isCurrent())
        throw CancelledError();
}

// Puts the length in bytes before the field, so "ab" becomes "2:ab". Without it the fields "a",
// "bc" and "ab", "c" would join to the same bytes; framed they are "1:a2:bc" and "2:ab1:c".
QByteArray framed(const QByteArray &field)
{
    return QByteArray::number(field.size()) + ':' + field;
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Every selected id must still name an item of the notes, and every
// selected task must hold more than white space.
QList<MeetingActionItem> selectedItems(const MeetingRecord &record, const QSet<QUuid> &actionItemIDs)
{
    // Walking the notes rather than the set gives the items in the notes' order, which the
    // outcomes later follow. A record without notes leaves the list empty, which passes only for
    // an empty selection.
    QList<MeetingActionItem> selected;
    if (record.notes) {
        for (const MeetingActionItem &item : record.notes->actionItems) {
            if (actionItemIDs.contains(item.id))
                selected.append(item);
        }
    }
    QSet<QUuid> found;
    for (const MeetingActionItem &item : selected)
        found.insert(item.id);
    // The set comparison catches ids that the notes no longer hold. The size comparison catches
    // two items sharing an id: one selected id then yields two items, so 2 differs from 1 although
    // the sets are equal.
    if (found != actionItemIDs || selected.size() != actionItemIDs.size())
        throw RemindersWriteBackError(Kind::invalidSelection);
    if (std::ranges::any_of(selected, [](const MeetingActionItem &item) { return item.task.trimmed().isEmpty(); }))
        throw RemindersWriteBackError(Kind::invalidSelection);
    return selected;
}

MeetingReminderOutcome failedOutcome(const QUuid &id, const QString &message)
{
    return {id, std::nullopt, MeetingReminderDisposition::failed, message};
}

} // namespace

RemindersWriteBack::RemindersWriteBack(std::shared_ptr<MeetingRemindersAdapter> adapter)
    : m_state(std::make_shared<State>(State{std::move(adapter), false}))
{
}

QString RemindersWriteBack::marker(const QString &accountID, const QUuid &meetingID, const QUuid &actionItemID)
{
    // The field order, the lower case and the leading "1" all enter the hash. Changing any of them
    // gives other markers, and reminders made earlier would no longer be found and would be added
    // a second time.
    const QByteArray fields = framed("1") + framed(accountID.toUtf8())
        + framed(UuidText::format(meetingID).toLower().toUtf8())
        + framed(UuidText::format(actionItemID).toLower().toUtf8());
    return QStringLiteral("velmora-vrell-action://v1/")
        + QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha256).toHex());
}

QString RemindersWriteBack::notes(const MeetingActionItem &item, const MeetingRecord &record)
{
    QStringList lines{QStringLiteral("From Velmora Vrell: ") + record.title(),
                      QStringLiteral("Meeting ID: ") + UuidText::format(record.id)};
    if (const std::optional<QString> owner = MeetingNoteExport::ownerDisplayName(item, record))
        lines.append(QStringLiteral("Owner: ") + *owner);
    lines.append(QStringLiteral("Owner evidence: ") + MeetingGroundings::rawValue(item.grounding));
    if (item.due && !item.due->isEmpty())
        lines.append(QStringLiteral("Due (as stated): ") + *item.due);
    if (!item.sourceSegmentIDs.isEmpty()) {
        QStringList ids;
        for (const QUuid &id : item.sourceSegmentIDs)
            ids.append(UuidText::format(id));
        // Duplicates go and the rest is sorted, so the same segments give the same line whatever
        // their order in the item.
        ids.removeDuplicates();
        std::ranges::sort(ids);
        lines.append(QStringLiteral("Local source segment IDs: ") + ids.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QList<MeetingReminderList>> RemindersWriteBack::writableLists(bool explicitUserAction) const
{
    return listsOf(m_state, explicitUserAction);
}

QCoro::Task<QList<MeetingReminderList>> RemindersWriteBack::listsOf(std::shared_ptr<State> state,
                                                                    bool explicitUserAction)
{
    // Both callers act for the user; anything else may not even list.
    if (!explicitUserAction)
        throw RemindersWriteBackError(Kind::explicitActionRequired);
    if (!state->adapter->hasFullAccess())
        throw RemindersWriteBackError(Kind::permissionRequired);
    auto listing = state->adapter->writableLists();
    QList<MeetingReminderList> lists = co_await listing;
    // Source title decides first, then title, then id, so lists with equal names still have a
    // fixed order. The comparison goes by code points: "Zeta" comes before "alpha".
    std::ranges::stable_sort(lists, [](const MeetingReminderList &a, const MeetingReminderList &b) {
        if (const int source = PlainStringOrder::compare(a.sourceTitle, b.sourceTitle))
            return source < 0;
        if (const int title = PlainStringOrder::compare(a.title, b.title))
            return title < 0;
        return PlainStringOrder::compare(a.id, b.id) < 0;
    });
    co_return lists;
}

QCoro::Task<MeetingReminderWriteResult> RemindersWriteBack::addSelected(QString accountID, MeetingRecord record,
                                                                        QSet<QUuid> actionItemIDs, QString listID,
                                                                        bool explicitUserAction,
                                                                        std::function<bool()> isCurrent,
                                                                        CancellationToken token) const
{
    // The frame keeps the shared state, never the write-back itself.
    const std::shared_ptr<State> state = m_state;
    // The reference holds across the suspensions below because `state` in this frame keeps the
    // adapter alive. The marker and the notes come from static functions, so nothing after this
    // needs the object itself.
    MeetingRemindersAdapter &adapter = *state->adapter;
    throwUnlessCurrent(token, isCurrent);
    if (!explicitUserAction)
        throw RemindersWriteBackError(Kind::explicitActionRequired);
    if (accountID.isEmpty())
        throw RemindersWriteBackError(Kind::invalidAccount);
    if (!adapter.hasFullAccess())
        throw RemindersWriteBackError(Kind::permissionRequired);
    if (state->isWriting)
        throw RemindersWriteBackError(Kind::busy);
    const QList<MeetingActionItem> selected = selectedItems(record, actionItemIDs);
    // An empty selection ends here with an empty result, before the lists are read or the busy
    // flag is raised.
    if (selected.isEmpty())
        co_return MeetingReminderWriteResult{};

    auto listing = listsOf(state, explicitUserAction);
    const QList<MeetingReminderList> lists = co_await listing;
    if (std::ranges::none_of(lists, [&](const MeetingReminderList &list) { return list.id == listID; }))
        throw RemindersWriteBackError(Kind::listUnavailable);
    // Another run could have started while the lists were read.
    if (state->isWriting)
        throw RemindersWriteBackError(Kind::busy);

    // Nothing suspends between the check above and this line, so on the main thread two runs
    // cannot both get past it.
    state->isWriting = true;
    // A shared_ptr runs its deleter even for a null pointer, so the flag falls when the frame
    // ends, by a return or by an exception. Resetting it by hand would miss the throwing paths.
    const std::shared_ptr<void> writing(nullptr, [state](void *) { state->isWriting = false; });

    QHash<QUuid, QString> markers;
    QSet<QString> allMarkers;
    for (const MeetingActionItem &item : selected) {
        const QString itemMarker = marker(accountID, record.id, item.id);
        markers.insert(item.id, itemMarker);
        allMarkers.insert(itemMarker);
    }
    auto lookup = adapter.existingReminders(allMarkers, token);
    const QHash<QString, QString> existing = co_await lookup;
    // Access or the caller may have changed during the lookup. Nothing is written yet, so the
    // whole run can still be refused.
    throwUnlessCurrent(token, isCurrent);
    if (!adapter.hasFullAccess())
        throw RemindersWriteBackError(Kind::permissionRequired);

    MeetingReminderWriteResult result;
    for (const MeetingActionItem &item : selected) {
        throwUnlessCurrent(token, isCurrent);
        // Access lost midway fails the remaining items instead of throwing, so the reminders
        // already made still appear in the result.
        if (!adapter.hasFullAccess()) {
            result.outcomes.append(
                failedOutcome(item.id, RemindersWriteBackError::description(Kind::permissionRequired)));
            continue;
        }
        const QString itemMarker = markers.value(item.id);
        if (const auto found = existing.constFind(itemMarker); found != existing.constEnd()) {
            result.outcomes.append({item.id, *found, MeetingReminderDisposition::alreadyExists, std::nullopt});
            continue;
        }
        std::optional<QString> failure;
        try {
            auto creation = adapter.createReminder(item.task, notes(item, record), itemMarker, listID);
            const QString reminderID = co_await creation;
            result.outcomes.append({item.id, reminderID, MeetingReminderDisposition::created, std::nullopt});
        } catch (const std::exception &error) {
            // An exception does not prove that nothing was stored, so the outcome says "could not
            // confirm" and the loop goes on. A later run computes the same marker and reports such
            // a copy as already existing.
            failure = errorText(error);
        }
        if (failure)
            result.outcomes.append(failedOutcome(item.id,
                                                 QStringLiteral("Could not confirm this reminder was saved. ")
                                                     + *failure
                                                     + QStringLiteral(" Retry checks for an existing copy first.")));
    }
    // A cancellation during the last creation ends as CancelledError here, not as a result for a
    // caller that has moved on.
    throwUnlessCurrent(token, isCurrent);
    co_return result;
}

} // namespace vrell
