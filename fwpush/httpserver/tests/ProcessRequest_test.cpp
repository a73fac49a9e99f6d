/*
 * Serves a small folder tree built on disk through ProcessRequest and checks the status, headers
 * and body that come back. The suite setup creates the tree once and keeps a descriptor of its
 * root, which all tests share and none changes. Run feeds raw request text through request,
 * handler and response at a fixed time and splits the output into header and body. The tests then
 * cover path checks, byte ranges, HEAD against GET, and folder pages.
 */
#include "fwpush/httpserver/ProcessRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace httpserver;

namespace {

// A served folder with a 1000-byte file, a sub-folder, a folder with an
// index page, hidden and special entries and links in and out.
class ProcessRequestTest : public ::testing::Test {
protected:
    // Runs once before the first test, so the tests may only read the tree. Entries that must stay
    // out of reach sit beside ordinary ones, which lets a listing test check both at once.
    static void SetUpTestSuite()
    {
        // The process id in the name keeps two runs at the same time out of each other's tree.
        base = fs::temp_directory_path() / ("fwpush_process_" + std::to_string(::getpid()));
        // Leftovers under a reused process id must go first, because create_symlink throws when
        // the name already exists.
        fs::remove_all(base);
        fs::create_directories(base / "root/sub/deeper");
        fs::create_directories(base / "root/site");
        fs::create_directories(base / "root/empty");
        fs::create_directories(base / "root/_old");
        std::string data;
        // The byte at offset i is the digit i % 10, so a body that starts at the wrong offset
        // usually shows it: offset 999 holds '9'.
        for (int i = 0; i < 1000; ++i) data += static_cast<char>('0' + i % 10);
        Write(base / "root/a.bin", data);
        Write(base / "root/sub/x.txt", "x");
        Write(base / "root/sub/<b>&.txt", "escaped");
        Write(base / "root/sub/.secret", "hidden");
        Write(base / "root/site/index.html", "<p>index</p>");
        Write(base / "root/_old/x", "old");
        Write(base / "root/文.txt", "wen");
        Write(base / "outside.txt", "outside");
        ::mkfifo((base / "root/pipe").c_str(), 0600);
        // Points at a file beside the root, so following it would leave the served folder.
        fs::create_symlink(base / "outside.txt", base / "root/out-link");
        fs::create_symlink("a.bin", base / "root/in-link");
        // Climbs with ".." but ends at root/a.bin, so it separates links that stay inside from
        // links that merely look as if they leave.
        fs::create_symlink("../a.bin", base / "root/sub/up-link");
        // Leads to the parent of the root, where outside.txt lies, and also forms a loop, since
        // that parent contains the root again.
        fs::create_directory_symlink(base, base / "root/base-link");
        Write(base / "root/\xB0\xA1.bin", "raw name");  // not UTF-8: a name in the device code page
        Write(base / "root/back\\slash.txt", "refused");
        rootFd = ::open((base / "root").c_str(), O_RDONLY | O_DIRECTORY);
    }
    static void TearDownTestSuite()
    {
        ::close(rootFd);
        // remove_all deletes links without following them, so base-link does not send it round in
        // a circle.
        fs::remove_all(base);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step uses the file.
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    struct Result {
        int status;
        std::string header;
        std::string body;
    };
    // Sends one request and collects the whole answer. By default listing is on and there are no
    // default pages, so a folder request yields a listing unless a test asks otherwise.
    static Result Run(const std::string& text, bool list = true, std::vector<std::string> defaults = {})
    {
        ServedFolder folder{rootFd, list, std::move(defaults)};
        CHTTPRequest request;
        request.Append(text.data(), static_cast<int>(text.size()));
        CHTTPResponse response;
        ProcessRequest(folder, request, response, 1457186707);
        Result r{response.status, response.Header(), {}};
        char chunk[300];
        // A 300-byte buffer makes the 1000-byte file arrive over several calls, which exercises
        // resuming in the middle of the body. Zero ends the loop as the end of data, and a
        // negative result breaks out with what has arrived so far.
        while (int n = response.ReadChunk(chunk, sizeof chunk)) {
            if (n < 0) break;
            r.body.append(chunk, static_cast<std::size_t>(n));
        }
        // ReadChunk delivers the header before the body, so the header's length is cut from the
        // front. For HEAD this leaves an empty string.
        r.body.erase(0, r.header.size());
        return r;
    }
    // The path goes in exactly as given, so escapes, backslashes and targets without a leading
    // slash reach the parser untouched.
    static std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

    // Static because googletest builds a new fixture object for each test, while the tree and its
    // descriptor must last for the whole suite.
    static inline fs::path base;
    static inline int rootFd = -1;
};

}  // namespace

TEST_F(ProcessRequestTest, StatusAndContentByRequest)
{
    struct Case {
        std::string request;
        int status;
        std::string body;  // expected body, or its start when it ends in '*'
    };
    // Hidden names, the pipe and the link that leads out get the same 404 as a missing file, and
    // so does a folder asked for without its final slash. Targets that are malformed or climb get
    // 400 instead: "/sub%2f..%2f..%2foutside.txt" decodes to a path that goes up from sub past the
    // root to outside.txt. Method names are case-sensitive, so "get" is 405. A POST that carries a
    // body is 400, not 405.
    const Case cases[] = {
        {Get("/sub/x.txt"), 200, "x"},
        {Get("/sub/x.txt?v=1"), 200, "x"},
        {Get("/in-link"), 200, "0123456789*"},
        {Get("/%E6%96%87.txt"), 200, "wen"},  // UTF-8 escapes
        {Get("/%CE%C4.txt"), 200, "wen"},     // the same name in the device code page
        {Get("/_old/x"), 200, "old"},
        {Get("/sub"), 404, "<html><head><title>VQ_HTTP Server*"},
        {Get("/missing/"), 404, "<html>*"},
        {Get("/nothing.bin"), 404, "<html>*"},
        {Get("/sub/.secret"), 404, "<html>*"},
        {Get("/pipe"), 404, "<html>*"},
        {Get("/out-link"), 404, "<html>*"},
        {Get("/../outside.txt"), 400, "400 Bad Request - VQ HTTP Server"},
        {Get("/a/..\\x"), 400, "400 Bad Request - VQ HTTP Server"},
        {Get("/%2e%2e/outside.txt"), 400, "400 Bad Request - VQ HTTP Server"},
        {Get("/sub%2f..%2f..%2foutside.txt"), 400, "400*"},
        {Get("/sub/x.txt%00.png"), 400, "400*"},
        {Get("/sub/x%0d%0a.txt"), 400, "400*"},
        {Get("/sub/x%zz"), 400, "400*"},
        {Get("/sub/x%4"), 400, "400*"},
        {Get("http://host/a.bin"), 400, "400*"},
        {Get("*"), 400, "400*"},
        {"GET /a.bin HTTP/1.1\r\nHost: x\r\n", 400, "400*"},  // no empty line
        {"GET /a.bin\r\n\r\n", 400, "400*"},                  // no target before the line end
        {"POST /a.bin HTTP/1.1\r\n\r\n", 405, "405 Method Not Allowed - VQ HTTP Server"},
        {"DELETE /a.bin HTTP/1.1\r\n\r\n", 405, "405*"},
        {"get /a.bin HTTP/1.1\r\n\r\n", 405, "405*"},
        {"POST /a.bin HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400, "400*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Result r = Run(c.request);
        EXPECT_EQ(r.status, c.status);
        // rfind with position 0 only tries the start of the string, so this is a prefix test:
        // "400*" accepts a body that begins with "400". Each row needs a non-empty body, since
        // back() on an empty string is undefined.
        if (c.body.back() == '*') EXPECT_EQ(r.body.rfind(c.body.substr(0, c.body.size() - 1), 0), 0u) << r.body;
        else EXPECT_EQ(r.body, c.body);
        // The length must match the bytes received for error pages too. The line end in the
        // pattern stops a length of 1 from matching 17.
        EXPECT_NE(r.header.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n"), std::string::npos);
        EXPECT_NE(r.header.find("\r\nConnection: close\r\n\r\n"), std::string::npos);
    }
}

TEST_F(ProcessRequestTest, ByteRanges)
{
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        // Both ends are inclusive, as in the header. 0 and -1 stand for an empty body, and 0 and
        // 999 for the whole file.
        std::int64_t first, last;
    };
    // An end past the file is clamped, a suffix counts back from the end (1000 - 100 = 900), and
    // only the first of several ranges is served. A well-formed range with nothing to serve gives
    // 416, while one that cannot be parsed is ignored and gives 200, including a start too large
    // for 64 bits.
    const Case cases[] = {
        {"Range: bytes=100-199", 206, "bytes 100-199/1000", 100, 199},
        {"Range: bytes=100-", 206, "bytes 100-999/1000", 100, 999},
        {"Range: bytes=100-5000", 206, "bytes 100-999/1000", 100, 999},
        {"Range: bytes=0-0", 206, "bytes 0-0/1000", 0, 0},
        {"Range: bytes=0-5", 206, "bytes 0-5/1000", 0, 5},
        {"Range: bytes=999-", 206, "bytes 999-999/1000", 999, 999},
        {"range: BYTES=-100", 206, "bytes 900-999/1000", 900, 999},
        {"Range: bytes=-5000", 206, "bytes 0-999/1000", 0, 999},
        {"Range: bytes=10-19, 30-39", 206, "bytes 10-19/1000", 10, 19},
        {"Range: bytes=1000-", 416, "bytes */1000", 0, -1},
        {"Range: bytes=5000-6000", 416, "bytes */1000", 0, -1},
        {"Range: bytes=-0", 416, "bytes */1000", 0, -1},
        {"Range: bytes=200-100", 200, "", 0, 999},  // malformed: ignored
        {"Range: bytes=abc", 200, "", 0, 999},
        {"Range: lines=1-2", 200, "", 0, 999},
        {"Range: bytes=99999999999999999999-", 200, "", 0, 999},
    };
    std::string all = Run(Get("/a.bin")).body;
    // Stops the test here, because substr below throws when its start lies past the end of the
    // string.
    ASSERT_EQ(all.size(), 1000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Result r = Run("GET /a.bin HTTP/1.1\r\n" + c.range + "\r\n\r\n");
        EXPECT_EQ(r.status, c.status);
        std::smatch m;
        // The match keeps iterators into r.header, so it must search that named string and not a
        // temporary.
        bool has = std::regex_search(r.header, m, std::regex("Content-Range: ([^\r]*)\r\n"));
        EXPECT_EQ(has ? m[1].str() : "", c.contentRange);
        // For 100-199 this compares 199 + 1 - 100 = 100 bytes from offset 100.
        EXPECT_EQ(r.body, all.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.last + 1 - c.first)));
    }
}

TEST_F(ProcessRequestTest, HeadGetsTheHeadersOfGet)
{
    Result get = Run(Get("/a.bin"));
    Result head = Run("HEAD /a.bin HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    // The headers can be equal to the byte, Date included, because Run passes the same fixed time
    // to both requests.
    EXPECT_EQ(head.header, get.header);
    EXPECT_EQ(head.body, "");
    // The pattern is one unbroken run of lines, so it also pins the order of the headers. The
    // number after the colon in the ETag is the file size.
    EXPECT_TRUE(std::regex_search(get.header, std::regex("^HTTP/1\\.1 200 OK\r\nDate: Sat, 05 Mar 2016 14:05:07 GMT\r\n"
                                                         "Last-Modified: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"
                                                         "ETag: \"[0-9a-f]{8}:1000\"\r\n"
                                                         "Content-Type: application/octet-stream\r\n"
                                                         "Content-Length: 1000\r\n"
                                                         "Accept-Ranges: bytes\r\n"
                                                         "Server: VQ HTTP Server/1.5\r\n")))
        << get.header;
    EXPECT_NE(Run("POST / HTTP/1.1\r\n\r\n").header.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
    EXPECT_NE(Run(Get("/sub/x.txt")).header.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(Run(Get("/site/index.html")).header.find("Content-Type: text/html\r\n"), std::string::npos);
}

TEST_F(ProcessRequestTest, FoldersListOrServeTheirDefaultPage)
{
    Result root = Run(Get("/"));
    EXPECT_EQ(root.status, 200);
    std::size_t sub = root.body.find(">sub/</A>&nbsp;&nbsp;[DIR]");
    std::size_t file = root.body.find(">a.bin</A>&nbsp;&nbsp;1000&nbsp;Bytes<br />");
    EXPECT_NE(sub, std::string::npos);
    EXPECT_NE(file, std::string::npos);
    // By name alone "a.bin" would come before "sub", so this order shows that folders are grouped
    // first.
    EXPECT_LT(sub, file);  // folders first
    EXPECT_NE(root.body.find("<A href=\"/%E6%96%87.txt\">文.txt</A>"), std::string::npos);
    EXPECT_EQ(root.body.find("pipe"), std::string::npos);
    // Listed is what a download serves: links within the folder with their
    // target's size and date; nothing that leads out, nor a name no request
    // can reach.
    EXPECT_NE(root.body.find(">in-link</A>&nbsp;&nbsp;1000&nbsp;Bytes<br />"), std::string::npos);
    // "slash" stands for the name with the backslash, and matches however the listing might have
    // escaped that character.
    for (const char* hidden : {"out-link", "base-link", "slash"}) EXPECT_EQ(root.body.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(Run(Get("/base-link/")).status, 404);
    // A name that is not UTF-8 is shown converted and linked as it is held,
    // and the link serves it.
    EXPECT_NE(root.body.find("<A href=\"/%B0%A1.bin\">啊.bin</A>"), std::string::npos);
    EXPECT_EQ(Run(Get("/%B0%A1.bin")).body, "raw name");

    Result listing = Run(Get("/sub/"));
    EXPECT_EQ(listing.status, 200);
    EXPECT_NE(listing.body.find("<A href=\"/\">/</A>&nbsp;|&nbsp;<A href=\"/sub/\">sub/</A><br /><hr />"),
              std::string::npos);
    // The same name needs two encodings: percent escapes in the link and HTML entities in the
    // visible text.
    EXPECT_NE(listing.body.find("<A href=\"/sub/%3Cb%3E%26.txt\">&lt;b&gt;&amp;.txt</A>"), std::string::npos);
    EXPECT_EQ(listing.body.find("secret"), std::string::npos);
    EXPECT_NE(listing.body.find("<A href=\"/sub/deeper/\">deeper/</A>"), std::string::npos);
    // 1000 is the size of a.bin; the link itself would report 8, the length of "../a.bin".
    EXPECT_NE(listing.body.find(">up-link</A>&nbsp;&nbsp;1000&nbsp;Bytes"), std::string::npos);
    EXPECT_EQ(Run(Get("/sub/up-link")).status, 200);

    // The site folder has no default.htm, so the second name in the list must be tried.
    EXPECT_EQ(Run(Get("/site/"), false, {"default.htm", "index.html"}).body, "<p>index</p>");
    // The folder exists but has no default page and listing is off, so the answer is 403 and not
    // the 404 of a missing folder.
    Result none = Run(Get("/empty/"), false, {"index.html"});
    EXPECT_EQ(none.status, 403);
    EXPECT_EQ(none.body, "403 Forbidden - VQ HTTP Server");
    EXPECT_NE(none.header.find("HTTP/1.1 403 Forbidden\r\n"), std::string::npos);
}
