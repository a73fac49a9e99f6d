#include "castlib/SenderBatch.h"

#include <gtest/gtest.h>

namespace castlib {
namespace {

// When the senders are told: at a picture's end, after a quiet moment, at
// the latest when the oldest packet has waited the most.
TEST(SenderBatchTest, SendersAreToldOncePerPictureOrWhenTheStreamPauses)
{
    constexpr uint64_t t0 = 1000000;
    SenderBatch batch;
    EXPECT_FALSE(batch.Holding());
    EXPECT_FALSE(batch.Due(t0));

    // Packets of a picture: held until its last one.
    batch.Add(t0, false);
    batch.Add(t0 + 50, false);
    EXPECT_TRUE(batch.Holding());
    EXPECT_FALSE(batch.Due(t0 + 60));
    EXPECT_EQ(batch.WaitUs(t0 + 60), int64_t(SenderBatch::kQuietUs));
    batch.Add(t0 + 80, true);
    EXPECT_TRUE(batch.Due(t0 + 80));
    batch.Told();
    EXPECT_FALSE(batch.Holding());

    // Packets that keep coming without an end: held no longer than the most.
    batch.Add(t0 + 1000, false);
    EXPECT_EQ(batch.WaitUs(t0 + 1000 + SenderBatch::kHoldMostUs - 100), 100);
    EXPECT_FALSE(batch.Due(t0 + 1000 + SenderBatch::kHoldMostUs - 1));
    EXPECT_TRUE(batch.Due(t0 + 1000 + SenderBatch::kHoldMostUs));
    EXPECT_EQ(batch.WaitUs(t0 + 1000 + 5 * SenderBatch::kHoldMostUs), 0);
    batch.Told();

    // A device message goes at once.
    batch.Add(t0 + 9000, true);
    EXPECT_TRUE(batch.Due(t0 + 9000));
}

}  // namespace
}  // namespace castlib
