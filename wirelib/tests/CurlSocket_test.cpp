// CurlSocket against Python's http.server and `openssl s_server -WWW` on
// loopback, with the curl command as the reference for what arrives.

#include "wirelib/CurlSocket.h"

#include "wirelib/tests/TestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace wirelib::testing;
namespace fs = std::filesystem;

namespace {

// RecordProgress receives only the percentage and no pointer to a test object, so its calls are
// collected in a global. SetUp empties it, which keeps tests from seeing each other's values.
std::vector<int> g_progress;

void RecordProgress(int percent)
{
    g_progress.push_back(percent);
}

class CurlSocketTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // libcurl's global set-up comes before the first handle, and its counterpart runs only
        // after the last test of the suite.
        CurlSocket::globalInit();
        s_dir = std::make_unique<TempDir>();
        s_port = FreePort();
        s_http = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/python3", TARVO_TEST_DIR "/tests/peers/http_peer.py",
                                     std::to_string(s_port), s_dir->Path().string()},
            PeerProcess::Options::LogTo(*s_dir / "http.log"));
        // The server needs a moment to start, so no test runs until its port accepts connections.
        // On failure its output is shown.
        ASSERT_TRUE(s_http->WaitForPort(static_cast<uint16_t>(s_port))) << s_http->Output();
    }
    static void TearDownTestSuite()
    {
        // The server goes first because its log and the folder passed to it lie in s_dir.
        s_http.reset();
        s_dir.reset();
        CurlSocket::globalClean();
    }
    void SetUp() override
    {
        // A new folder for each test lets OutputFiles show exactly what that test's transfers left
        // behind.
        m_out = std::make_unique<TempDir>();
        g_progress.clear();
    }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_port) + path; }

    // What the curl command fetches from the same URL.
    std::string CurlReference(const std::string& url)
    {
        // The reference is stored in the output folder too, so a test that calls this would also
        // find curl.ref in OutputFiles.
        const std::string ref = *m_out / "curl.ref";
        // The full qualification is needed because testing::Test has a member named Run, which an
        // unqualified call inside the fixture would find first.
        EXPECT_EQ(wirelib::testing::Run({"curl", "-s", "-o", ref, url}), 0);
        return ReadFile(ref);
    }

    // The files left in the output folder.
    std::vector<std::string> OutputFiles() const
    {
        std::vector<std::string> names;
        // The iteration order is unspecified. The tests compare with at most one name, so no
        // sorting is needed.
        for (const auto& entry : fs::directory_iterator(m_out->Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static std::unique_ptr<TempDir> s_dir;
    static std::unique_ptr<PeerProcess> s_http;
    static int s_port;
    std::unique_ptr<TempDir> m_out;
};

std::unique_ptr<TempDir> CurlSocketTest::s_dir;
std::unique_ptr<PeerProcess> CurlSocketTest::s_http;
int CurlSocketTest::s_port = 0;

}  // namespace

struct RedirectCase {
    int hops;
    bool ok;
    CURLcode code;
};

TEST_F(CurlSocketTest, RedirectChains)
{
    // Five redirects are followed and the sixth is refused, which pins the limit from both sides.
    const RedirectCase cases[] = {{0, true, CURLE_OK}, {5, true, CURLE_OK}, {6, false, CURLE_TOO_MANY_REDIRECTS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hops);
        CurlSocket http(false);
        ASSERT_TRUE(http.easyInit());
        EXPECT_EQ(http.easyPerform(Url("/redirect/" + std::to_string(c.hops)).c_str()), c.ok);
        EXPECT_EQ(http.getLastError(), c.code);
        if (c.ok) {
            EXPECT_EQ(http.getResponseBody(), "arrived");
            EXPECT_NE(http.getResponseHeader().find("HTTP/1.1 200 OK"), std::string::npos);
        }
    }
}

TEST_F(CurlSocketTest, StalledTransferAbortsByLowSpeedLimit)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    // One second takes the place of the usual 60, so that the stall is noticed quickly. The option
    // is set after easyInit because it applies to the handle.
    http.easySetopt(CURLOPT_LOW_SPEED_TIME, 1L);
    const std::string path = *m_out / "stalled.bin";
    const int64_t start = NowMs();
    EXPECT_FALSE(http.easyPerform(Url("/stall").c_str(), path.c_str()));
    // libcurl reports a transfer ended by the low-speed limit with the same code as an ordinary
    // time-out.
    EXPECT_EQ(http.getLastError(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(NowMs() - start, 10000);
    EXPECT_TRUE(OutputFiles().empty()) << "a failed download leaves no file";
}

TEST_F(CurlSocketTest, AStalledTransferEndsOnceItsAbortFlagIsSet)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    // The handle is given the address of the flag, so the flag has to outlive the transfers that
    // look at it.
    std::atomic<bool> abort{false};
    http.setAbortFlag(&abort);
    // easyPerform blocks this thread, so a second one has to set the flag while the transfer
    // hangs.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    const std::string path = *m_out / "stalled.bin";
    EXPECT_FALSE(http.easyPerform(Url("/stall").c_str(), path.c_str()));
    // The checks up to here are EXPECT, not ASSERT: returning early with the thread still joinable
    // would terminate the program.
    closer.join();
    EXPECT_EQ(http.getLastError(), CURLE_ABORTED_BY_CALLBACK) << "not the 60 s low-speed limit";
    EXPECT_TRUE(OutputFiles().empty());

    // A set flag stops the next transfer before it gets anywhere.
    EXPECT_FALSE(http.easyPerform(Url("/gen/5").c_str()));
    EXPECT_EQ(http.getLastError(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(CurlSocketTest, LargeBodyToMemoryAndFileMatchesCurl)
{
    const std::string url = Url("/gen/" + std::to_string(24 * 1024 * 1024 + 17));
    const std::string reference = CurlReference(url);
    // The reference is checked first, so that a short fetch by the curl command is not blamed on
    // CurlSocket.
    ASSERT_EQ(reference.size(), 24u * 1024 * 1024 + 17);

    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    // libcurl makes no progress calls by default, and setting this option to 0 turns them on.
    http.easySetopt(CURLOPT_NOPROGRESS, 0);
    http.setProgressFunction(RecordProgress);
    ASSERT_TRUE(http.easyPerform(url.c_str()));
    EXPECT_TRUE(http.getResponseBody() == reference);
    ASSERT_FALSE(g_progress.empty());
    // Repeated percentages are allowed, but the values may not go backwards and have to end at
    // 100.
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    EXPECT_EQ(g_progress.back(), 100);

    const std::string path = *m_out / "big.bin";
    // The same handle now writes to a file. The body held in memory from the first transfer has to
    // be gone afterwards, while the header is still available.
    ASSERT_TRUE(http.easyPerform(url.c_str(), path.c_str()));
    EXPECT_TRUE(ReadFile(path) == reference);
    EXPECT_TRUE(http.getResponseBody().empty());
    EXPECT_NE(http.getResponseHeader().find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(CurlSocketTest, UnknownSizeMakesNoProgressCalls)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    http.easySetopt(CURLOPT_NOPROGRESS, 0);
    http.setProgressFunction(RecordProgress);
    ASSERT_TRUE(http.easyPerform(Url("/nolength").c_str()));
    EXPECT_EQ(http.getResponseBody().size(), 10000u);
    // Without an announced length there is no total to work out a percentage from, so the function
    // is not called even though progress is switched on.
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(CurlSocketTest, NotFound)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    EXPECT_TRUE(http.easyPerform(Url("/missing").c_str())) << "any status is a done transfer";
    EXPECT_NE(http.getResponseHeader().find("HTTP/1.1 404"), std::string::npos);

    // To a file: no file, and an older file under the name stays as it was.
    const std::string fresh = *m_out / "fresh.bin";
    // The same 404 counts as a failure when the target is a file, so an error page is not stored
    // as the download. The response header remains readable.
    EXPECT_FALSE(http.easyPerform(Url("/missing").c_str(), fresh.c_str()));
    EXPECT_EQ(http.getLastError(), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_NE(http.getResponseHeader().find("HTTP/1.1 404"), std::string::npos);
    const std::string old = *m_out / "old.bin";
    FILE* f = fopen(old.c_str(), "wb");
    fputs("previous", f);
    fclose(f);
    EXPECT_FALSE(http.easyPerform(Url("/missing").c_str(), old.c_str()));
    EXPECT_EQ(ReadFile(old), "previous");
    // Only the older file remains, which shows that neither fresh.bin nor a temporary file was
    // left by the two failed downloads.
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"old.bin"});
}

TEST_F(CurlSocketTest, EachTransferReplacesTheLastResponse)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    ASSERT_TRUE(http.easyPerform(Url("/redirect/0").c_str()));
    ASSERT_TRUE(http.easyPerform(Url("/gen/5").c_str()));
    // The length is given explicitly because the body starts with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(http.getResponseBody(), std::string("\0\1\2\3\4", 5));
    EXPECT_EQ(http.getResponseHeader().find("HTTP/1.1 200 OK"), 0u);
    // Searching from position 1 skips the status line found above, so any match would be a header
    // left from the first transfer.
    EXPECT_EQ(http.getResponseHeader().find("HTTP/1.1", 1), std::string::npos);
}

// Bodies into memory arrive whole however their room is found: announced
// or not, below and above the size held in huge pages, on one handle whose
// room from the last body is too small or large enough.
TEST_F(CurlSocketTest, BodiesOfEverySizeArriveWholeOnOneHandle)
{
    const size_t kBig = 20 * 1024 * 1024 + 3;
    // The order is part of the test: the room grows from 70000 bytes to 20 MiB, is far too large
    // for 9 bytes, is reused for a big body of unannounced size and is finally too small for twice
    // that.
    const std::vector<std::pair<std::string, size_t>> transfers = {
        {"/nolength/70000", 70000},
        {"/gen/" + std::to_string(kBig), kBig},
        {"/gen/9", 9},
        {"/nolength/" + std::to_string(kBig), kBig},
        {"/gen/" + std::to_string(2 * kBig), 2 * kBig},
    };
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    for (const auto& [path, size] : transfers) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(http.easyPerform(Url(path).c_str()));
        const std::string& body = http.getResponseBody();
        ASSERT_EQ(body.size(), size);
        // Byte i of the body is i % 256, so byte 257 is 1. Mismatches are counted and reported
        // once, where a check for each byte could fail millions of times.
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i)
            wrong += static_cast<unsigned char>(body[i]) != i % 256;
        EXPECT_EQ(wrong, 0u);
    }
}

// A body above the limit ends the transfer, announced or not, into memory
// or a file; a body of exactly the limit arrives; a new handle has none.
TEST_F(CurlSocketTest, TheBodyLimitEndsLongerTransfers)
{
    // "/nolength" delivers 10000 bytes, so a limit of 10000 lets it pass and 9999 does not. A
    // limit of 0 refuses any body with content, and -1 means no limit.
    const struct {
        const char* path;
        curl_off_t limit;
        std::size_t size;  // 0: refused
    } cases[] = {
        {"/gen/10000", 10000, 10000},
        {"/gen/10001", 10000, 0},
        {"/gen/1073741824", 10000, 0},  // refused on the announcement, nothing sent
        {"/nolength", 10000, 10000},
        {"/nolength", 9999, 0},
        {"/nolength", 0, 0},
        {"/nolength", -1, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        CurlSocket http(false);
        ASSERT_TRUE(http.easyInit());
        http.setMaxBodySize(c.limit);
        EXPECT_EQ(http.easyPerform(Url(c.path).c_str()), c.size != 0);
        EXPECT_EQ(http.getLastError(), c.size ? CURLE_OK : CURLE_FILESIZE_EXCEEDED);
        if (c.size) {
            EXPECT_EQ(http.getResponseBody().size(), c.size);
        } else {
            // A refused transfer may leave the part that came before the limit was hit, but never
            // more than the limit.
            EXPECT_LE(http.getResponseBody().size(), static_cast<std::size_t>(std::max<curl_off_t>(c.limit, 0)));
        }
        const std::string file = *m_out / "limited.bin";
        // The same handle is used again without setting the limit anew, so the limit has to last
        // from one transfer to the next.
        EXPECT_EQ(http.easyPerform(Url(c.path).c_str(), file.c_str()), c.size != 0);
        EXPECT_EQ(http.getLastError(), c.size ? CURLE_OK : CURLE_FILESIZE_EXCEEDED);
        EXPECT_EQ(OutputFiles(), c.size ? std::vector<std::string>{"limited.bin"} : std::vector<std::string>{});
        // The next case expects a folder without leftovers. Removing a file that was never made is
        // not an error.
        fs::remove(file);
    }
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    http.setMaxBodySize(10);
    // The second easyInit has to drop the limit of 10, or the 10001 bytes below would be refused.
    ASSERT_TRUE(http.easyInit());
    EXPECT_TRUE(http.easyPerform(Url("/gen/10001").c_str()));
}

TEST_F(CurlSocketTest, WithoutHandleOrFile)
{
    CurlSocket http(false);
    // Setting an option before easyInit has no handle to act on and must simply do nothing.
    http.easySetopt(CURLOPT_NOPROGRESS, 0L);
    EXPECT_FALSE(http.easyPerform(Url("/gen/5").c_str()));
    EXPECT_FALSE(http.easyPerform(Url("/gen/5").c_str(), (*m_out / "x.bin").c_str()));
    EXPECT_TRUE(OutputFiles().empty());

    ASSERT_TRUE(http.easyInit());
    EXPECT_FALSE(http.easyPerform(Url("/gen/5").c_str(), (*m_out / "no/such/dir.bin").c_str()));
    // The target could not be opened, so no transfer ran and there is no libcurl error to report.
    // Callers have to rely on the return value here.
    EXPECT_EQ(http.getLastError(), CURLE_OK);
    http.easyClean();
    // After easyClean the object behaves as it did before easyInit.
    EXPECT_FALSE(http.easyPerform(Url("/gen/5").c_str()));
}

// HTTPS through `openssl s_server -WWW`, which serves files of its folder.
TEST_F(CurlSocketTest, HttpsChecksTheCertificate)
{
    ASSERT_TRUE(MakeTestPki(m_out->Path()));
    const std::string body(100000, 'z');
    FILE* f = fopen((*m_out / "page.txt").c_str(), "wb");
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    for (const char* cert : {"good", "self"}) {
        SCOPED_TRACE(cert);
        const int port = FreePort();
        const std::string log = *m_out / (std::string("s_server-") + cert + ".log");
        PeerProcess::Options options = PeerProcess::Options::LogTo(log);
        // With -WWW the server looks up requested files relative to its working folder. The
        // certificate and key names in its arguments are relative as well, so it has to run in the
        // folder that holds them.
        options.cwd = m_out->Path();
        PeerProcess server({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                            std::string(cert) + ".pem", "-key", std::string(cert) + ".key"},
                           options);
        ASSERT_TRUE(server.WaitForLine("ACCEPT")) << server.Output();
        CurlSocket http(false);
        ASSERT_TRUE(http.easyInit());
        // The test CA is the trust anchor for this handle, so "good" verifies and the self-signed
        // certificate does not.
        http.easySetopt(CURLOPT_CAINFO, (*m_out / "ca.pem").c_str());
        const std::string url = "https://localhost:" + std::to_string(port) + "/page.txt";
        if (cert == std::string("good")) {
            EXPECT_TRUE(http.easyPerform(url.c_str()));
            EXPECT_TRUE(http.getResponseBody() == body);
        } else {
            EXPECT_FALSE(http.easyPerform(url.c_str()));
            EXPECT_EQ(http.getLastError(), CURLE_PEER_FAILED_VERIFICATION);
        }
    }
}

// An option is set only through the overload of its kind: a number never
// lands in a pointer option, nor a text in an integer one.
TEST_F(CurlSocketTest, OptionsOfAnotherKindAreIgnored)
{
    CurlSocket http(false);
    ASSERT_TRUE(http.easyInit());
    // If this number were stored as the write function, libcurl would call it as an address when
    // the body arrives.
    http.easySetopt(CURLOPT_WRITEFUNCTION, 12345L);
    http.easySetopt(CURLOPT_WRITEDATA, 1L);
    // A text for an integer option has to be ignored. Taken as a limit of 0 it would stop the
    // three redirects below, so the body "arrived" proves that it was not.
    http.easySetopt(CURLOPT_MAXREDIRS, "0");
    // A text option given a text, the one call here whose kind matches.
    http.easySetopt(CURLOPT_USERAGENT, "wirelib-test");
    ASSERT_TRUE(http.easyPerform(Url("/redirect/3").c_str()));
    EXPECT_EQ(http.getResponseBody(), "arrived");
}
