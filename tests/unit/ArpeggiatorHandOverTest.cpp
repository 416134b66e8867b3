// The lock-free hand-over of the arpeggiator's switches to the audio thread.

#include "processor/ArpeggiatorHandOver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Four producers each push the numbers 0 to 19999, tagged with their own index. The consumer
// checks that each producer's values arrive one after another, with none lost, repeated or
// reordered.
TEST (ArpeggiatorHandOver, KeepsOrderAndLosesNothingWithManyProducers)
{
    ArpeggiatorHandOver queue;
    constexpr int producers = 4;
    constexpr int perProducer = 20000;

    std::atomic<bool> done { false };
    std::vector<int> next (producers, 0);
    long received = 0;
    bool inOrder = true;

    std::thread consumer ([&]
    {
        ArpeggiatorHandOver::Item item;
        for (;;)
        {
            // The flag is read before draining. When it is true, every push has already happened,
            // so the drain that follows empties the queue and the loop may stop.
            const bool finished = done.load();
            while (queue.pop (item))
            {
                // index = producer, value = sequence number
                inOrder = inOrder && (int) item.value == next[(size_t) item.index];
                // next, inOrder and received are touched only by the consumer; the main thread
                // reads them after join.
                next[(size_t) item.index] = (int) item.value + 1;
                ++received;
            }
            if (finished)
                break;
        }
    });

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&queue, p]
        {
            for (int i = 0; i < perProducer; ++i)
                while (! queue.push (p, (float) i))
                    std::this_thread::yield(); // full: wait for the consumer
        });

    for (auto& t : threads)
        t.join();
    done = true;
    consumer.join();

    EXPECT_TRUE (inOrder);
    EXPECT_EQ (received, (long) producers * perProducer);
}

TEST (ArpeggiatorHandOver, AFullQueueRefusesAndRaisesTheOverflowFlagOnce)
{
    ArpeggiatorHandOver queue;
    for (size_t i = 0; i < ArpeggiatorHandOver::capacity; ++i)
        ASSERT_TRUE (queue.push (1, (float) i));

    // Only a refused push raises the flag. takeOverflow reports it and clears it, so a second call
    // gives false.
    EXPECT_FALSE (queue.takeOverflow());
    EXPECT_FALSE (queue.push (1, -1.0f));
    EXPECT_TRUE (queue.takeOverflow());
    EXPECT_FALSE (queue.takeOverflow());

    // Filling the queue keeps the items in order, and once the queue is drained it takes new items
    // again.
    ArpeggiatorHandOver::Item item;
    for (size_t i = 0; i < ArpeggiatorHandOver::capacity; ++i)
    {
        ASSERT_TRUE (queue.pop (item));
        EXPECT_EQ (item.value, (float) i);
    }
    EXPECT_FALSE (queue.pop (item));
    EXPECT_TRUE (queue.push (2, 5.0f));
}
} // namespace
