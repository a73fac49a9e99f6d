#include "castlib/Notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace castlib {
namespace {

std::vector<uint32_t> g_delivered;
int g_refuse = 0;  // calls to refuse before accepting again

int Sink(uint32_t message, uintptr_t, intptr_t)
{
    if (g_refuse > 0) {
        --g_refuse;
        return 0;
    }
    g_delivered.push_back(message);
    return 1;
}

TEST(NotifierTest, RetriesAndKeepsWhatTheHostDidNotTakeInOrder)
{
    Notifier& n = Notifier::Instance();
    n.SetCallback(&Sink);
    g_refuse = 4;  // the fifth attempt succeeds
    n.Post(1524, 10, 0);
    EXPECT_EQ(g_delivered, std::vector<uint32_t>{1524});
    g_refuse = 5;  // all five fail: held, not lost
    n.Post(1535, 1, 10);
    EXPECT_EQ(n.Held(), 1u);
    n.Post(1536, 1, 10);  // delivered after the held one
    EXPECT_EQ(g_delivered, (std::vector<uint32_t>{1524, 1535, 1536}));
    EXPECT_EQ(n.Held(), 0u);
    n.SetCallback(nullptr);
}

}  // namespace
}  // namespace castlib
