#include "castlib/PacketOutlet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace castlib {
namespace {

// A ring of numbered packets of `size` bytes, each filled with its number,
// and a socket pair whose reading end the test drains when it likes.
class PacketOutletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    void Write(int count, size_t size)
    {
        for (int i = 0; i < count; ++i, ++next)
            ring.Write(Packet::Copy(std::string(size, char(next))), next == 0);
    }
    std::string Drain()
    {
        std::string text;
        char buf[65536];
        for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            text.append(buf, size_t(n));
        return text;
    }

    int fds[2] = {-1, -1};
    PacketRing ring{1024, true};
    PacketOutlet outlet;
    uint64_t sent = 0;
    int next = 0;
};

TEST_F(PacketOutletTest, FullSocketKeepsTheRestAndLosesOrRepeatsNothing)
{
    Write(200, 1000);  // far more than the socket pair holds
    std::string got;
    int blocked = 0;
    for (int round = 0; round < 1000; ++round) {
        PacketOutlet::Result r = outlet.Flush(fds[0], ring, sent);
        ASSERT_NE(r, PacketOutlet::kFailed);
        got += Drain();
        if (r == PacketOutlet::kDrained)
            break;
        ++blocked;
    }
    EXPECT_GT(blocked, 0);
    ASSERT_EQ(got.size(), 200000u);
    EXPECT_EQ(sent, 200000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(uint8_t(got[i]), uint8_t(i / 1000)) << "byte " << i;
}

TEST_F(PacketOutletTest, QueuedTextFollowsThePacketThatIsHalfSent)
{
    Write(1, 20000);
    ASSERT_EQ(outlet.Flush(fds[0], ring, sent), PacketOutlet::kBlocked);
    outlet.Queue(Packet::Copy("AAA"));
    Write(1, 10);
    std::string got;
    for (int round = 0; round < 100 && outlet.Flush(fds[0], ring, sent) != PacketOutlet::kDrained; ++round)
        got += Drain();
    got += Drain();
    EXPECT_EQ(got.size(), 20013u);
    EXPECT_EQ(got.substr(0, 20000), std::string(20000, '\0'));
    EXPECT_EQ(got.substr(20000, 3), "AAA");
    EXPECT_EQ(got.substr(20003), std::string(10, '\1'));
}

TEST_F(PacketOutletTest, ClosedPeerFailsAndStartAfterSkipsOlderPackets)
{
    Write(3, 10);
    outlet.StartAfter(ring.NewestSequence());
    EXPECT_EQ(outlet.Flush(fds[0], ring, sent), PacketOutlet::kDrained);
    EXPECT_EQ(Drain(), "");
    Write(1, 10);
    EXPECT_EQ(outlet.Flush(fds[0], ring, sent), PacketOutlet::kDrained);
    EXPECT_EQ(Drain(), std::string(10, '\3'));
    close(fds[1]);
    fds[1] = socket(AF_UNIX, SOCK_STREAM, 0);  // closed by TearDown
    Write(1, 10);
    EXPECT_EQ(outlet.Flush(fds[0], ring, sent), PacketOutlet::kFailed);
}

}  // namespace
}  // namespace castlib
