/*
 * Checks a channel that holds at most one undelivered value: a new value replaces the one waiting,
 * and closing ends the stream once that value is taken.
 */
#include "NewestValueChannel.h"
#include "RunBlocking.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace vrell;

TEST(NewestValueChannel, ASlowConsumerSeesOnlyTheNewestValue)
{
    NewestValueChannel<int> channel;
    channel.send(1);
    channel.send(2);
    channel.send(3);
    EXPECT_EQ(runBlocking(channel.next()), 3);
    channel.send(4);
    channel.close();
    // Sent after close(), so it is dropped and must not replace the 4.
    channel.send(5);
    EXPECT_EQ(runBlocking(channel.next()), 4) << "a value sent before closing is still delivered";
    EXPECT_EQ(runBlocking(channel.next()), std::nullopt);
}

TEST(NewestValueChannel, AWaitingConsumerWakesForAValueFromAnotherThread)
{
    NewestValueChannel<QString> channel;
    // The task starts at once and is waiting before the producer exists.
    auto next = channel.next();
    // The lambda holds a copy of the channel, and the copy reaches the same waiting consumer.
    std::thread producer([channel] { channel.send(QStringLiteral("hello")); });
    EXPECT_EQ(runBlocking(next), QStringLiteral("hello"));
    producer.join();

    // Closing must also wake a consumer that is already waiting.
    QTimer::singleShot(5, [channel] { channel.close(); });
    EXPECT_EQ(runBlocking(channel.next()), std::nullopt);
}
