#pragma once

#include <QTest>
#include <limits>

namespace vrell::testing {

// Processes events until `condition` holds, with no budget of its own: how
// long a busy machine makes real work (a recognition, a peer check, a
// language-model reply) take is not a fault. CTest's time-out ends a test
// that never gets there.
template <typename Condition> bool waitForEvent(Condition condition)
{
    return QTest::qWaitFor(condition, std::numeric_limits<int>::max());
}

} // namespace vrell::testing
