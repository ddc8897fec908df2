#pragma once

#include "Platform/CalendarStore.h"

#include <memory>

namespace vrell {

// Evolution Data Server: calendars and task lists from its source registry,
// read and written through its calendar factory. The registry is connected
// on first use and kept; every call but isReachable() blocks and belongs to
// one worker thread.
class EdsCalendarStore final : public CalendarStore {
public:
    EdsCalendarStore();
    ~EdsCalendarStore() override;

    // Whether the registry is on the session bus or can be started there.
    static bool serviceReachable();

    bool isReachable() override;
    QList<CalendarStoreEvent> events(double start, double end, const CancellationToken &token) override;
    QList<CalendarStoreTaskList> writableTaskLists() override;
    QList<QPair<QString, QString>> tasksLinkedTo(const QSet<QString> &links, const CancellationToken &token) override;
    QString createTask(const QString &listID, const QString &summary, const QString &description,
                       const QString &link) override;

private:
    struct Registry;
    Registry &registry();

    std::unique_ptr<Registry> m_registry;
};

} // namespace vrell
