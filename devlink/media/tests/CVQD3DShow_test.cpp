// The plain renderer presenting into test sinks.

#include "media/CVQD3DShow.h"

#include <algorithm>

#include "media/tests/RenderTest.h"

namespace devlink {
namespace {

using testing::CountingOsd;
using testing::g_osdCalls;
using testing::RenderTest;
using testing::TestPicture;

// Draws a picture with flip, overlay and on-screen text all requested and checks that the plain
// renderer presents it without them, after refusing a window that has no sink.
TEST_F(RenderTest, Direct3DNeedsASinkAndDrawsNoOverlayOrFlip)
{
    CVQD3DShow r;
    r.SetClient(&m_client);
    EXPECT_FALSE(r.Create(998, 4, 4));
    testing::RegisteredSink sink(110);
    sink->SetGeometry(32, 32);
    EXPECT_TRUE(r.Create(sink.window(), 4, 4));
    g_osdCalls = 0;
    r.SetOsd(CountingOsd, nullptr);
    m_client.verticalFlip = 1;
    m_client.overlayMode = 4;
    TestPicture p = TestPicture::Flat(32, 32, 235, 128, 128);
    std::fill(p.y.begin(), p.y.begin() + 32 * 16, 16);  // top half black
    Draw(r, p, sink.window());
    ASSERT_EQ(sink->FrameCount(), 1u);
    const video::Frame& f = *sink->Frames()[0];
    EXPECT_EQ(f.width, 32);
    // Row 2 lies in the half painted black; a flip would have put white there.
    EXPECT_LT(Bgr(f, 16, 2)[1], 40);  // not flipped
    EXPECT_EQ(g_osdCalls, 0);
    // Needs no new picture: the last one is presented again as a second frame.
    EXPECT_TRUE(r.Redraw());
    EXPECT_EQ(sink->FrameCount(), 2u);
}

}  // namespace
}  // namespace devlink
