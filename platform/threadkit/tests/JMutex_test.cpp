/*
 * Checks JMutex directly and through its two scope guards, JMutexAutoLock, which takes a
 * reference, and JAutoLock, which takes a pointer.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "threadkit/JMutex.h"

namespace {

TEST(JMutex, WorksWithoutInitAndInitIsIdempotent)
{
    JMutex m;
    EXPECT_EQ(m.Lock(), 0);
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_GE(m.Init(), 0);
    EXPECT_GE(m.Init(), 0);
    EXPECT_TRUE(m.IsInitialized());
}

TEST(JMutex, OwnerMayLockAgain)
{
    JMutex m;
    JMutexAutoLock outer(m);
    {
        JAutoLock inner(&m);  // recursion as the recording code does it
    }
    // A null pointer is allowed and the guard then has nothing to lock.
    JAutoLock nothing(nullptr);
}

TEST(JMutex, GuardsSerialiseIncrements)
{
    JMutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Alternating the guards shows that they exclude each other; 4 threads of 20000
                // rounds must give exactly 80000.
                if (i % 2) {
                    JMutexAutoLock g(m);
                    ++counter;
                } else {
                    JAutoLock g(&m);
                    ++counter;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
