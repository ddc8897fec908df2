#include "MainThread.h"

#include "ThreadSanitizer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <memory>

namespace vrell::MainThread {

bool isCurrent()
{
    const auto *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

namespace {

// The work as the queued call carries it. ThreadSanitizer learns the order
// from its box: marked as handed over here, and as received wherever the
// call ends, run or dropped unrun (a call still queued as the application
// quits is destroyed on the main thread without running).
class HandedWork {
public:
    explicit HandedWork(std::function<void()> work)
        : m_work(std::make_shared<std::function<void()>>(std::move(work)))
    {
        ThreadSanitizer::handingOver(m_work.get());
    }
    HandedWork(const HandedWork &) = default;
    HandedWork(HandedWork &&) = default;
    HandedWork &operator=(const HandedWork &) = delete;
    HandedWork &operator=(HandedWork &&) = delete;
    ~HandedWork()
    {
        if (m_work)
            ThreadSanitizer::handedOver(m_work.get());
    }

    void operator()() const
    {
        ThreadSanitizer::handedOver(m_work.get());
        (*m_work)();
    }

private:
    std::shared_ptr<std::function<void()>> m_work;
};

} // namespace

void post(std::function<void()> work)
{
    // The work is handed over through Qt's event queue, whose lock
    // ThreadSanitizer cannot see; the queued call that carries it, which
    // only the main thread touches from then on, is built unrecorded.
    HandedWork handed(std::move(work));
    const ThreadSanitizer::UnrecordedAccesses queuedCall;
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(handed), Qt::QueuedConnection);
}

QCoro::ThreadContext hop()
{
    return QCoro::moveToThread(QCoreApplication::instance()->thread());
}

} // namespace vrell::MainThread
