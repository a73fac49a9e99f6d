// The exported interface: states, result codes and restarts.

#include "castlib/VQTransmit.h"

#include "support/ConnectLoopback.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The block starts zeroed and the copy stops one short, so the address is terminated even when a
// longer text is cut.
TransmitServerParam Param(const char* address, uint16_t port)
{
    TransmitServerParam p{};
    strncpy(p.address, address, sizeof p.address - 1);
    p.port = port;
    return p;
}

using tarvo::testsupport::FreePort;

// Only tests that something accepts connections on the port; no request is sent, and the
// connection is closed again at once.
bool Serves(uint16_t port)
{
    int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Covers two separate conditions behind -101: first the library is not set up, then it is set up
// but no server runs.
TEST(VQTransmitTest, ExportsBeforeSetupAndWhileStopped)
{
    int n = 0;
    uintptr_t h = 0;
    TransmitPeerInfo info{};
    const TransmitServerParam p = Param("127.0.0.1", 0);
    // The calls run while the table is being initialised, in the order written, so all results
    // belong to the state before setup. The loop afterwards only compares them and names the one
    // that differs.
    struct Case {
        const char* name;
        int result;
    } notSetUp[] = {
        {"run", VQTransmitServerRun(&p)},
        {"stop", VQTransmitServerStop()},
        {"stop source", VQTransmitStopSource(10)},
        {"stop client", VQTransmitStopClient(1, 10)},
        {"limit", VQTransmitSetSourceLimitedConn(10, 1)},
        {"default limit", VQTransmitSetDefaultLimitedConn(2)},
        {"address limit", VQTransmitSetAddressLimit(2)},
        {"source rate", VQTransmitGetSourceBitRate(10, &n)},
        {"client rate", VQTransmitGetClientBitRate(1, &n)},
        {"client info", VQTransmitGetClientInfo(1, &info)},
        {"client count", VQTransmitGetSourceClientCount(10, &n)},
        {"client", VQTransmitGetSourceClient(10, 0, &h)},
        {"source count", VQTransmitGetSourceCount(0)},
        {"clients", VQTransmitGetClientCount(&n)},
    };
    for (const auto& c : notSetUp)
        EXPECT_EQ(c.result, -101) << c.name;
    // Kept out of the table because it answers -1 here, not -101. Closing a library that was never
    // set up counts as success.
    EXPECT_EQ(VQTransmitGetSourceInfo(10, &info), -1);
    EXPECT_EQ(VQTransmitLibClose(), 0);

    ASSERT_EQ(VQTransmitLibSetup(), 1);
    EXPECT_EQ(VQTransmitServerStop(), -101);
    EXPECT_EQ(VQTransmitGetClientCount(&n), -101);
    EXPECT_EQ(VQTransmitLibClose(), 0);
}

TEST(VQTransmitTest, RunStopAndRunAgainOnAnotherPort)
{
    ASSERT_EQ(VQTransmitLibSetup(), 1);
    uint16_t first = FreePort(), second = FreePort();
    TransmitServerParam p = Param("127.0.0.1", first);
    ASSERT_EQ(VQTransmitServerRun(&p), 0);
    EXPECT_TRUE(Serves(first));
    // While a server runs, a second start and closing the library are both refused with -101, and
    // a null block gets the same code, not -102.
    EXPECT_EQ(VQTransmitServerRun(&p), -101);
    EXPECT_EQ(VQTransmitLibClose(), -101);
    EXPECT_EQ(VQTransmitServerRun(nullptr), -101);

    // Start values that no correct answer below would leave in place, so the zeros checked later
    // prove that the calls wrote their outputs.
    int n = -1;
    uintptr_t h = 99;
    TransmitPeerInfo info{};
    EXPECT_EQ(VQTransmitGetSourceCount(0), 0);
    EXPECT_EQ(VQTransmitGetClientCount(&n), 0);
    EXPECT_EQ(n, 0);
    // Source 10 was never opened. Stopping it gives -2, while its limit, rate and client calls
    // give -1; -102 is kept for bad arguments and unknown handles.
    EXPECT_EQ(VQTransmitStopSource(10), -2);
    EXPECT_EQ(VQTransmitSetSourceLimitedConn(10, 2), -1);
    EXPECT_EQ(VQTransmitSetDefaultLimitedConn(2), 0);
    EXPECT_EQ(VQTransmitSetDefaultLimitedConn(-1), -102);
    EXPECT_EQ(VQTransmitGetSourceBitRate(10, &n), -1);
    EXPECT_EQ(VQTransmitGetSourceClient(10, 0, &h), -1);
    // A failed lookup clears the handle, so the 99 does not survive.
    EXPECT_EQ(h, 0u);
    // Handles are checked, never used as addresses.
    EXPECT_EQ(VQTransmitStopClient(0, -1), -102);
    EXPECT_EQ(VQTransmitStopClient(0x7fff1234, 10), -102);
    EXPECT_EQ(VQTransmitGetClientBitRate(42, &n), -102);
    EXPECT_EQ(VQTransmitGetClientInfo(42, &info), -102);
    EXPECT_EQ(VQTransmitGetClientCount(nullptr), -102);

    EXPECT_EQ(VQTransmitServerStop(), 0);
    // The old port must be free of a listener before the second start. That start reuses the same
    // setup, which shows that stopping the server does not undo it.
    EXPECT_FALSE(Serves(first));
    p = Param("127.0.0.1", second);
    ASSERT_EQ(VQTransmitServerRun(&p), 0);
    EXPECT_TRUE(Serves(second));
    EXPECT_EQ(VQTransmitServerStop(), 0);
    EXPECT_EQ(VQTransmitLibClose(), 0);
}

TEST(VQTransmitTest, BadListenersFailWithMinusFiveAndLeaveNothingRunning)
{
    ASSERT_EQ(VQTransmitLibSetup(), 1);
    // Bound with port 0, so the system picks a port that getsockname reads back. The socket stays
    // open through the loop to keep that port occupied.
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr*>(&sa), &len);
    // A host name is refused even though it would resolve, 300 exceeds the range of an address
    // part, and the last entry is a valid address whose port is already taken.
    const TransmitServerParam cases[] = {Param("localhost", 0), Param("300.1.1.1", 0), Param("", 0),
                                         Param("127.0.0.1", ntohs(sa.sin_port))};
    for (const auto& p : cases) {
        EXPECT_EQ(VQTransmitServerRun(&p), -5) << p.address;
        // The -101 shows that the failed start left no server behind, so the next case begins from
        // the same state.
        EXPECT_EQ(VQTransmitServerStop(), -101);
    }
    close(taken);
    EXPECT_EQ(VQTransmitLibClose(), 0);
}

// The limit per address, with its refusal in the host's log folder.
TEST(VQTransmitTest, ConnectionsBeyondTheAddressLimitAreRefusedAndLogged)
{
    const auto folder = std::filesystem::temp_directory_path() / ("castlib_log_" + std::to_string(getpid()));
    // Leftovers from an earlier process with the same id would otherwise be found by the log
    // search.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(VQTransmitSetLogFolder(nullptr), -102);
    // The folder is accepted before setup, whereas the address limit below is set only after it.
    ASSERT_EQ(VQTransmitSetLogFolder(folder.c_str()), 0);
    ASSERT_EQ(VQTransmitLibSetup(), 1);
    EXPECT_EQ(VQTransmitSetAddressLimit(-1), -102);
    ASSERT_EQ(VQTransmitSetAddressLimit(1), 0);
    const uint16_t port = FreePort();
    const TransmitServerParam p = Param("127.0.0.1", port);
    ASSERT_EQ(VQTransmitServerRun(&p), 0);
    // The whole 127 network is loopback on Linux, so a second client address needs no
    // configuration.
    constexpr uint32_t kHost = 0x7F000004;  // 127.0.0.4
    // The first connection uses up the allowance of one and stays open, so the second goes over
    // it.
    const int held = tarvo::testsupport::ConnectLoopback(port, kHost);
    const int refused = tarvo::testsupport::ConnectLoopback(port, kHost);
    ASSERT_GE(refused, 0);
    char byte = 0;
    // The connect itself can succeed because the kernel completes the handshake before the relay
    // decides. An orderly close gives 0 and a reset gives -1; both count as a refusal, a received
    // byte does not.
    EXPECT_LE(recv(refused, &byte, 1, 0), 0) << "reset at once";
    // Joins all files in the folder, so the test depends on no file name. With the error code
    // argument, a folder that does not exist yet yields an empty text instead of an exception.
    const auto logged = [&] {
        std::string text;
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(folder, ec))
            text += tarvo::testsupport::ReadText(file.path());
        return text;
    };
    // Polled, because the line may reach the file later than the client sees the refusal.
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return logged().find("connections from 127.0.0.4 refused") != std::string::npos; },
        tarvo::testsupport::kPeerWaitMs));
    EXPECT_TRUE(Serves(port)) << "another address is served";
    close(held);
    close(refused);
    EXPECT_EQ(VQTransmitServerStop(), 0);
    EXPECT_EQ(VQTransmitLibClose(), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
