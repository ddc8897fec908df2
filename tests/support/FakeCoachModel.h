/*
 * Suspends each suggest() call until the test answers it by its place in `calls`. answer() stores
 * the reply, wakes the call and runs the event loop until it has returned.
 */
#pragma once

#include "AsyncEvent.h"
#include "MeetingCoach/MeetingCoachError.h"
#include "MeetingCoach/MeetingCoachLanguageModel.h"
#include "WaitForEvent.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace vrell::testing {

// A model whose every reply the test hands over; like the real adapter it
// ends a cancelled call with the cancellation error once the call returns.
class FakeCoachModel final : public MeetingCoachLanguageModel {
public:
    struct Call {
        MeetingCoachRequest request;
        AsyncEvent answered;
        std::optional<QString> reply;
        bool returned = false;
    };

    std::optional<QString> availabilityMessage() const override { return unavailable; }

    QCoro::Task<QString> suggest(MeetingCoachRequest request, CancellationToken token) override
    {
        // Shared by the list and the suspended call, so either may let go first.
        auto call = std::make_shared<Call>();
        call->request = std::move(request);
        calls.append(call);
        co_await call->answered.future();
        // Set before either throw, so answer() also stops waiting for cancelled and failed calls.
        call->returned = true;
        token.throwIfCancelled();
        // An answer without a reply means failure, but cancellation wins because it is checked
        // first.
        if (!call->reply)
            throw MeetingCoachError(MeetingCoachError::Kind::failed);
        co_return *call->reply;
    }

    void answer(qsizetype index, std::optional<QString> reply)
    {
        const auto call = calls.at(index);
        // Stored before the wake-up, since the resumed call reads it.
        call->reply = std::move(reply);
        call->answered.set();
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return call->returned; }));
        QCoreApplication::processEvents();
    }

    std::optional<QString> unavailable;
    QList<std::shared_ptr<Call>> calls;
};

} // namespace vrell::testing
