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

void post(std::function<void()> work)
{
    // The work is handed over through Qt's event queue, whose lock
    // ThreadSanitizer cannot see: it learns the order from the work's box,
    // and the queued call that carries the box, which only the main thread
    // touches from then on, is built unrecorded.
    auto handed = std::make_shared<std::function<void()>>(std::move(work));
    ThreadSanitizer::handingOver(handed.get());
    const ThreadSanitizer::UnrecordedAccesses queuedCall;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handed = std::move(handed)] {
            ThreadSanitizer::handedOver(handed.get());
            (*handed)();
        },
        Qt::QueuedConnection);
}

QCoro::ThreadContext hop()
{
    return QCoro::moveToThread(QCoreApplication::instance()->thread());
}

} // namespace vrell::MainThread
