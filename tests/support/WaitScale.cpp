#include "WaitScale.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <cmath>
#include <sched.h>

namespace vrell::testing {

namespace {

// The runnable threads: the larger of the last minute's load average and
// those runnable now ("13.8 11.4 6.2 15/2077 4242").
double runnableThreads()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 4)
        return 0;
    return std::max(fields[0].toDouble(), fields[3].split('/').first().toDouble());
}

double processors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

} // namespace

double buildSlowdown()
{
    // Set where the build chooses its sanitizers, for CTest's time-outs too.
    return VRELL_TEST_SLOWDOWN;
}

double waitScale()
{
    return buildSlowdown() * std::max(1.0, runnableThreads() / processors());
}

std::chrono::milliseconds scaledBound(std::chrono::milliseconds quiet)
{
    return std::chrono::milliseconds(std::llround(double(quiet.count()) * waitScale()));
}

int scaledMilliseconds(int quiet)
{
    return int(scaledBound(std::chrono::milliseconds(quiet)).count());
}

} // namespace vrell::testing
