#include "castlib/PacketOutlet.h"

#include "castlib/NetUtil.h"
#include "castlib/SplicePipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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
        ASSERT_TRUE(SetBlocking(fds[0], false));  // as a streaming viewer's
    }
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    // Packets of their own, or (fixed) a writer's, which a pipe may lend.
    void Write(int count, size_t size, bool fixed = false)
    {
        for (int i = 0; i < count; ++i, ++next) {
            const std::string bytes(size, char(next));
            ring.Write(fixed ? writer.Make(reinterpret_cast<const uint8_t*>(bytes.data()), size)
                             : Packet::Copy(bytes),
                       next == 0);
        }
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
    PacketWriter writer;
    PacketRing ring{1024, true};
    PacketOutlet outlet;
    uint64_t sent = 0;
    int next = 0;
};

// The senders block SIGPIPE, which a splice to a closed peer raises.
class SenderSignals {
public:
    SenderSignals()
    {
        pthread_sigmask(SIG_SETMASK, nullptr, &m_before);
        SplicePipe::BlockPipeSignal();
    }
    ~SenderSignals() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before;
};

struct SendCase {
    const char* name;
    bool fixed;   // the writer's packets, which the pipe lends
    bool pipe;    // through a SplicePipe
    size_t size;  // of each packet; 5,000 packets fill a pipe in fewer than a run
};

class PacketOutletSendTest : public PacketOutletTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(PacketOutletSendTest, FullSocketKeepsTheRestAndLosesOrRepeatsNothing)
{
    const SendCase& c = GetParam();
    SenderSignals signals;
    SplicePipe pipe;
    ASSERT_TRUE(pipe.Valid());
    const int count = 200;
    Write(count, c.size, c.fixed);  // far more than the socket pair holds
    std::string got;
    int blocked = 0;
    for (int round = 0; round < 100000; ++round) {
        PacketOutlet::Result r = outlet.Flush(fds[0], ring, sent, c.pipe ? &pipe : nullptr);
        ASSERT_NE(r, PacketOutlet::kFailed);
        got += Drain();
        if (r == PacketOutlet::kDrained)
            break;
        ++blocked;
    }
    EXPECT_GT(blocked, 0);
    ASSERT_EQ(got.size(), count * c.size);
    EXPECT_EQ(sent, count * c.size);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(uint8_t(got[i]), uint8_t(i / c.size)) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sends, PacketOutletSendTest,
                         ::testing::Values(SendCase{"Copied", false, false, 1000},
                                           SendCase{"CopiedBesideAPipe", false, true, 1000},
                                           SendCase{"WritersPacketsSent", true, false, 1000},
                                           SendCase{"WritersPacketsLent", true, true, 1000},
                                           SendCase{"LentRunLongerThanThePipe", true, true, 5000}),
                         [](const ::testing::TestParamInfo<SendCase>& param) { return param.param.name; });

// The socket holds pages the pipe lent it until the peer reads them: what
// the writer and anything else writes after their block is gone does not
// reach them.
TEST_F(PacketOutletTest, LentBytesStayAsSentAfterTheirBlockIsGone)
{
    SenderSignals signals;
    SplicePipe pipe;
    ASSERT_TRUE(pipe.Valid());
    Write(100, 1000, true);
    ASSERT_EQ(outlet.Flush(fds[0], ring, sent, &pipe), PacketOutlet::kBlocked);
    // The outlet lets go of the cut packet, every slot of the ring is
    // written again (the first block is given back), heap memory is
    // written over.
    outlet.Reset();
    Write(1400, 1000, true);
    std::vector<std::unique_ptr<uint8_t[]>> heap;
    for (int i = 0; i < 8; ++i) {
        heap.emplace_back(new uint8_t[PacketWriter::kBlockSize]);
        memset(heap.back().get(), 0xEE, PacketWriter::kBlockSize);
    }
    Write(600, 1000, true);
    const std::string got = Drain();
    ASSERT_EQ(got.size(), sent);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(uint8_t(got[i]), uint8_t(i / 1000)) << "byte " << i;
}

TEST_F(PacketOutletTest, LendingToAClosedPeerFailsWithoutASignal)
{
    SenderSignals signals;
    SplicePipe pipe;
    ASSERT_TRUE(pipe.Valid());
    close(fds[1]);
    fds[1] = socket(AF_UNIX, SOCK_STREAM, 0);  // closed by TearDown
    Write(3, 1000, true);
    EXPECT_EQ(outlet.Flush(fds[0], ring, sent, &pipe), PacketOutlet::kFailed);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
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
