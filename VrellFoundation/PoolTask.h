#pragma once

#include "ThreadSanitizer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <utility>

namespace vrell {

// QtConcurrent::run on `pool` (Qt's global pool unless told), with the
// hand-off marked for ThreadSanitizer: Qt's pool takes the work under a lock
// it cannot see, so it learns the order from the work's box, and the task Qt
// builds around the box, which only the pool's thread touches from then on
// (and destroys), is built unrecorded. What the work itself shares with
// other threads stays in view.
template <typename Function> auto runOnPool(QThreadPool *pool, Function function)
{
    auto box = std::make_shared<Function>(std::move(function));
    ThreadSanitizer::handingOver(box.get());
    const ThreadSanitizer::UnrecordedAccesses task;
    return QtConcurrent::run(pool, [box] {
        ThreadSanitizer::handedOver(box.get());
        return (*box)();
    });
}

template <typename Function> auto runOnPool(Function function)
{
    return runOnPool(QThreadPool::globalInstance(), std::move(function));
}

} // namespace vrell
