/*
 * Keeps reminders in memory for tests of the write-back and lets them steer it at each step.
 * Creations are stored with their marker, and a later lookup finds them by it, so a second run can
 * be played through on the same fake. Flags and gates are read at the moment of the call, which
 * lets a callback change access or lists midway.
 */
#pragma once

#include "AsyncEvent.h"
#include "MeetingLibrary/MeetingRemindersAdapter.h"
#include "MeetingLibrary/RemindersWriteBackError.h"

#include <QFuture>
#include <functional>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace vrell::testing {

// Test double: reminder lists and reminders in memory. A test can hold the
// lookup until it opens a gate, fail chosen creations and act before or
// after each creation.
class FakeMeetingRemindersAdapter final : public MeetingRemindersAdapter {
public:
    struct Reminder {
        QString id;
        QString listID;
        QString title;
        QString notes;
        QString marker;
    };
    struct List {
        MeetingReminderList list;
        bool writable = true;
    };

    bool access = true;
    QList<List> lists;
    QList<Reminder> reminders;
    bool lookupFails = false;
    // When set, a lookup waits here until the test opens the gate or the token is cancelled.
    std::optional<AsyncEvent> lookupGate;
    bool lookupWaiting = false;
    bool lookupSawCancellation = false;
    // Holds call numbers, counted from 1, so {2} makes the second creation fail.
    QSet<int> failingCreations;
    std::function<void(int creation)> beforeCreate;
    std::function<void(int creation)> afterCreate;
    int listings = 0;
    int lookups = 0;
    int creations = 0;

    bool hasFullAccess() override { return access; }

    QCoro::Task<QList<MeetingReminderList>> writableLists() override
    {
        ++listings;
        QList<MeetingReminderList> writable;
        for (const List &list : lists) {
            if (list.writable)
                writable.append(list.list);
        }
        co_return writable;
    }

    QCoro::Task<QHash<QString, QString>> existingReminders(QSet<QString> markers, CancellationToken token) override
    {
        ++lookups;
        if (lookupGate) {
            const AsyncEvent gate = *lookupGate;
            // Cancelling opens the same gate, or a cancelled lookup would wait on. The
            // registration has to stay in scope during the wait.
            const auto registration = token.onCancel([gate] { gate.set(); });
            lookupWaiting = true;
            co_await gate.future();
            lookupWaiting = false;
            // The gate opens in both cases, so the token has to tell a cancellation from a release
            // by the test.
            if (token.isCancelled()) {
                lookupSawCancellation = true;
                throw CancelledError();
            }
        }
        if (lookupFails)
            throw RemindersWriteBackError(RemindersWriteBackError::Kind::lookupFailed);
        QHash<QString, QString> found;
        for (const Reminder &reminder : reminders) {
            // Keeps the smallest ID per marker, compared as text: "reminder-10" comes before
            // "reminder-2".
            if (markers.contains(reminder.marker)
                && (!found.contains(reminder.marker) || reminder.id < found[reminder.marker]))
                found.insert(reminder.marker, reminder.id);
        }
        co_return found;
    }

    QCoro::Task<QString> createReminder(QString title, QString notes, QString marker, QString listID) override
    {
        // Counted before any check, so refused and failing calls use up a number too.
        const int creation = ++creations;
        // Runs ahead of the checks, so a test can withdraw access or a list here and see this very
        // creation refused.
        if (beforeCreate)
            beforeCreate(creation);
        if (!access)
            throw RemindersWriteBackError(RemindersWriteBackError::Kind::permissionRequired);
        const bool listWritable = std::ranges::any_of(
            lists, [&](const List &list) { return list.list.id == listID && list.writable; });
        if (!listWritable)
            throw RemindersWriteBackError(RemindersWriteBackError::Kind::listUnavailable);
        if (failingCreations.contains(creation))
            throw std::runtime_error("The disk is full.");
        // Numbered by stored reminders and not by calls: if creation 1 fails, creation 2 yields
        // "reminder-1".
        const QString id = QStringLiteral("reminder-%1").arg(reminders.size() + 1);
        reminders.append({id, listID, title, notes, marker});
        // The reminder is already stored here, so whatever the test does now comes after a
        // completed write.
        if (afterCreate)
            afterCreate(creation);
        co_return id;
    }

    void addList(const QString &id, const QString &title, const QString &sourceTitle, bool writable = true)
    {
        lists.append({{id, title, sourceTitle}, writable});
    }
};

} // namespace vrell::testing
