#include "CalendarStoreQueue.h"

#include "BuildSettings.h"

namespace vrell {

CalendarStoreQueue::CalendarStoreQueue(std::unique_ptr<CalendarStore> store)
    : m_store(std::move(store))
    , m_executor(QString::fromUtf8(BuildSettings::applicationIdentifier) + QStringLiteral(".meeting-calendar"))
{
}

CalendarStoreQueue::~CalendarStoreQueue()
{
    // The store's connections were made on the worker and end there.
    m_executor.post([store = std::shared_ptr<CalendarStore>(std::move(m_store))]() mutable { store.reset(); });
}

} // namespace vrell
