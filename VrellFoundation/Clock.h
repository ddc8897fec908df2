#pragma once

#include <QDateTime>
#include <chrono>

namespace vrell {

// Where time comes from, injected so that time-outs and validity windows are
// tested without sleeping.
class Clock {
public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

} // namespace vrell
