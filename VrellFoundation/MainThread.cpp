#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vrell::MainThread {

bool isCurrent()
{
    const auto *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QCoro::ThreadContext hop()
{
    return QCoro::moveToThread(QCoreApplication::instance()->thread());
}

} // namespace vrell::MainThread
