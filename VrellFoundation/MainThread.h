#pragma once

#include <functional>
#include <qcoro/qcorothread.h>

namespace vrell::MainThread {

bool isCurrent();

// Runs `work` later on the main thread's event loop.
void post(std::function<void()> work);

// `co_await MainThread::hop()` resumes the coroutine on the main thread.
QCoro::ThreadContext hop();

} // namespace vrell::MainThread
