/*
 * Answers calendar queries from lists the test fills before the call. Each query or task creation
 * first passes through enter(), which notes the thread, may wait for cancellation and may throw,
 * so a failed call returns no data and creates no task.
 */
#pragma once

#include "Platform/CalendarStore.h"

#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vrell::testing {

// Test double of the desktop's calendar store: answers what the test set,
// notes the thread it was called on, can fail its next call and can hold a
// query until its caller cancels it.
class FakeCalendarStore final : public CalendarStore {
public:
    struct CreatedTask {
        QString listID;
        QString summary;
        QString description;
        QString link;
    };

    std::atomic<bool> reachable = true;
    QList<CalendarStoreEvent> storedEvents;
    QList<CalendarStoreTaskList> taskLists;
    QList<QPair<QString, QString>> linkedTasks;
    QList<CreatedTask> createdTasks;
    // Used up by one call; the next succeeds.
    std::optional<CalendarStoreError> nextFailure;
    std::atomic<bool> holdUntilCancelled = false;
    std::atomic<bool> holding = false;
    std::atomic<bool> sawCancellation = false;
    std::atomic<QThread *> lastThread = nullptr;

    // Skips enter(), so it answers even during a hold and leaves `nextFailure` armed.
    bool isReachable() override { return reachable; }

    QList<CalendarStoreEvent> events(double, double, const CancellationToken &token) override
    {
        enter(token);
        return storedEvents;
    }
    QList<CalendarStoreTaskList> writableTaskLists() override
    {
        // The caller has no token to cancel here, so use `holdUntilCancelled` only with events()
        // or tasksLinkedTo().
        enter({});
        return taskLists;
    }
    QList<QPair<QString, QString>> tasksLinkedTo(const QSet<QString> &, const CancellationToken &token) override
    {
        enter(token);
        return linkedTasks;
    }
    QString createTask(const QString &listID, const QString &summary, const QString &description,
                       const QString &link) override
    {
        enter({});
        createdTasks.append({listID, summary, description, link});
        // Counted after the append, so the first task is "task-1".
        return QStringLiteral("task-%1").arg(createdTasks.size());
    }

private:
    void enter(const CancellationToken &token)
    {
        lastThread = QThread::currentThread();
        if (holdUntilCancelled) {
            // Tells the test that the query is waiting, so it can cancel at a known point.
            holding = true;
            while (!token.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancellation = true;
            throw CancelledError();
        }
        if (nextFailure) {
            // Copied out because the reset destroys the stored error.
            const CalendarStoreError failure = *nextFailure;
            nextFailure.reset();
            throw failure;
        }
    }
};

} // namespace vrell::testing
