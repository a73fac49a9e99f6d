/*
 * Feeds complete RTSP request texts to a `CRtspProtocol` and checks the answer text, the returned
 * success flag and the state it is left in. No socket or device is involved: the source lookup and
 * the running check are callbacks served from fields of a fixture, so a test scripts them by
 * setting fields before it asks. A request names its source in the URL, the lookup receives that
 * id and fills a description, and the description becomes the Server line and the SDP of the
 * DESCRIBE answer. State carries over between requests on one fixture, so tests with independent
 * cases build a new fixture for each.
 */
#include "castlib/CRtspProtocol.h"

#include <gtest/gtest.h>

#include <set>

namespace castlib {
namespace {

// Only the two codec codes vary; the other values are fixed because tests compare them literally.
// The bit rate reaches the Server line divided by 1024, so 4096 * 1024 is expected there as 4096.
SourceDescription Playing(uint8_t video, uint8_t audio)
{
    SourceDescription d;
    d.videoCode = video;
    d.audioCode = audio;
    d.sprop = "Z0IAHpWoKA9k,aM48gA==";
    d.version = "V200R001";
    d.width = 1920;
    d.height = 1080;
    d.frameRate = 25;
    d.bitRate = 4096 * 1024;
    return d;
}

// Both callbacks capture `this`, so a fixture must stay at one address for as long as its protocol
// object is used; copying or moving it would leave them pointing at the old one.
struct Fixture {
    int lookups = 0;
    // Zero lets DESCRIBE go on with `description`. A positive value makes it look up again, while
    // a negative one ends it after the first lookup.
    int lookupResult = 0;
    // Starts at an id no test expects, so a lookup that never ran shows as a mismatch.
    int askedId = -2;
    bool running = true;
    SourceDescription description = Playing(96, 1);
    CRtspProtocol protocol{[this](int id, SourceDescription& d) {
                               ++lookups;
                               askedId = id;
                               d = description;
                               return lookupResult;
                           },
                           [this](int) { return running; }, "127.0.0.9"};

    std::string Ask(const std::string& request, bool* ok = nullptr)
    {
        std::string answer;
        bool r = protocol.HandleRequest(request, answer);
        if (ok)
            *ok = r;
        return answer;
    }
};

const std::string kDescribe30 =
    "DESCRIBE rtsp://127.0.0.1:554/30 RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n";

TEST(CRtspProtocolTest, DescribeOfAPlayingSourceCarriesItsServerLineAndSdp)
{
    Fixture f;
    bool ok = false;
    std::string answer = f.Ask(kDescribe30, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.askedId, 30);
    // The expected body comes from the same builder, so the full comparison below proves the
    // headers and the length; the searches after it check the SDP text itself.
    std::string sdp = CRtspProtocol::BuildSdp(f.description, "127.0.0.9");
    EXPECT_EQ(answer, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nServer: KestroVanel Rtsp Server V200R001 1920*1080*25*4096\r\n"
                      "Content-Type: application/sdp\r\nContent-Length: " +
                          std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    EXPECT_NE(sdp.find("o=StreamingServer 3331435948 1116907222000 IN IP4 127.0.0.9\r\n"), std::string::npos);
    EXPECT_NE(sdp.find("m=video 0 RTP/AVP 96\r\na=control:trackID=0\r\na=rtpmap:96 H264/90000\r\n"
                       "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\n"),
              std::string::npos);
    EXPECT_NE(sdp.find("m=audio 0 RTP/AVP 8\r\na=control:trackID=1\r\na=rtpmap:8 PCMA/8000\r\na=ptime:20\r\n"),
              std::string::npos);
    EXPECT_EQ(f.protocol.GetState(), CRtspProtocol::kDescribed);
}

// Codec codes are not payload types: video 98 is announced as H265 under payload type 96, and
// audio 1 becomes type 8, 2 becomes 0 and 6 becomes 97. An audio code without a mapping drops the
// whole audio section instead of failing the description.
TEST(CRtspProtocolTest, SdpMediaLines)
{
    struct Case {
        uint8_t video, audio;
        const char* present;
        const char* absent;
    } cases[] = {
        {98, 255, "m=video 0 RTP/AVP 96\r\na=control:trackID=0\r\na=rtpmap:96 H265/90000\r\n", "m=audio"},
        {26, 2, "m=video 0 RTP/AVP 26\r\na=control:trackID=0\r\na=rtpmap:26 JPEG/90000\r\nm=audio 0 RTP/AVP 0\r\n", "fmtp"},
        {96, 0, "sprop-parameter-sets", "m=audio"},  // PCM has no mapping
        {96, 8, "sprop-parameter-sets", "m=audio"},  // AAC has no mapping
        {96, 6, "m=audio 0 RTP/AVP 97\r\na=control:trackID=1\r\na=rtpmap:97 G726-32/8000", "a=rtpmap:8"},
        {96, 9, "a=rtpmap:9 G722/16000", "PCMA"},
    };
    for (const auto& c : cases) {
        // Puts both codes into one number for the failure message: video 96 with audio 6 prints
        // 96006.
        SCOPED_TRACE(int(c.video) * 1000 + c.audio);
        std::string sdp = CRtspProtocol::BuildSdp(Playing(c.video, c.audio), "1.2.3.4");
        EXPECT_NE(sdp.find(c.present), std::string::npos) << sdp;
        EXPECT_EQ(sdp.find(c.absent), std::string::npos) << sdp;
    }
}

// A false result does not imply silence: some refused requests still get a 400, 404 or 551 answer,
// others get none. Expected answers are prefixes, so a case can stop after the status line.
TEST(CRtspProtocolTest, RequestsAndTheirAnswers)
{
    struct Case {
        const char* request;
        const char* answerStart;  // empty: no answer
        bool ok;
    } cases[] = {
        {"OPTIONS rtsp://h/30 RTSP/1.0\r\nCSeq: 1\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: KestroVanel Rtsp Server\r\nPublic: DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n", true},
        {"GET_PARAMETER rtsp://h/30 RTSP/1.0\r\nCSeq: 5\r\n\r\n",
         "RTSP/1.0 404 Not Found \r\nCSeq: 5\r\nServer: KestroVanel Rtsp Server\r\n\r\n", false},
        {"SETUP rtsp://h/30/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP;unicast\r\n\r\n",
         "RTSP/1.0 400 Bad Request \r\n", false},
        {"SETUP rtsp://h/30/track RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP\r\n\r\n", "RTSP/1.0 400 Bad Request \r\n", false},
        {"DESCRIBE rtsp://h/30 RTSP/1.0\r\nCSeq: 2\r\n\r\n", "", false},
        {"DESCRIBE rtsp://h/30 RTSP/1.0\r\nCSeq: 2\r\nAccept: text/plain\r\n\r\n",
         "RTSP/1.0 551 Option not support \r\nCSeq: 2\r\n", false},
        {"DESCRIBE rtsp:// RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n", "RTSP/1.0 400 Bad Request", false},
        {"DESCRIBE\r\n\r\n", "", false},
        {"FOO rtsp://h/30 RTSP/1.0\r\n\r\n", "", false},
        {"AVERYLONGMETHODNAMETHATGOESBEYONDLIMITS rtsp://h/30 RTSP/1.0\r\n\r\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Fixture f;
        bool ok = true;
        std::string answer = f.Ask(c.request, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer.substr(0, strlen(c.answerStart)), c.answerStart);
        // Any text begins with an empty prefix, so the comparison above passes whatever was
        // answered; silence needs its own check.
        if (!*c.answerStart) {
            EXPECT_TRUE(answer.empty());
        }
    }
}

TEST(CRtspProtocolTest, UrlFormsNameTheSource)
{
    struct Case {
        const char* url;
        int id;
    } cases[] = {{"rtsp://10.0.0.1:8554/30", 30}, {"rtsp://10.0.0.1/30", 30}, {"rtsp://relay:554/30/trackID=0", 30}, {"rtsp://relay/41", 41}};
    for (const auto& c : cases) {
        Fixture f;
        f.Ask(std::string("DESCRIBE ") + c.url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
        EXPECT_EQ(f.askedId, c.id) << c.url;
    }
}

TEST(CRtspProtocolTest, DescribeWaitsForAStartingSourceThenAnswers)
{
    struct Case {
        int result;
        const char* status;
    } cases[] = {{100, "404 Not Found"}, {105, "401 Unauthorized"}, {1, "404 Not Found"}, {-5, "404 Not Found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Fixture f;
        f.lookupResult = c.result;
        std::string answer = f.Ask(kDescribe30);
        EXPECT_NE(answer.find(c.status), std::string::npos) << answer;
        // Results 100, 105 and 1 use up every retry, giving the first lookup plus `kDescribeWaits`
        // more; -5 is looked up once. Of these, 105 alone turns into a 401.
        EXPECT_EQ(f.lookups, c.result > 0 ? 1 + CRtspProtocol::kDescribeWaits : 1);
    }
    // When the running callback reports false, the wait is given up with no answer at all, not
    // even a 404.
    Fixture stopped;
    stopped.lookupResult = 100;
    stopped.running = false;
    EXPECT_TRUE(stopped.Ask(kDescribe30).empty());
    // Here the lookup itself succeeds with 0, and the non-zero `info.result` in the description is
    // what refuses the stream.
    Fixture refused;
    refused.description.info.result = 1;
    EXPECT_NE(refused.Ask(kDescribe30).find("404"), std::string::npos);
}

TEST(CRtspProtocolTest, SetupKeepsOneUniqueEightDigitSessionNumber)
{
    Fixture f;
    std::string a = f.Ask("SETUP rtsp://h/30/trackID=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    std::string b = f.Ask("SETUP rtsp://h/30/trackID=1 RTSP/1.0\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n");
    // Read after both SETUPs and then searched for in both answers, so it also proves that the
    // second track kept the number given to the first.
    const std::string session = "Session: " + f.protocol.SessionText() + ";timeout=5\r\n";
    EXPECT_EQ(f.protocol.SessionText().size(), 8u);
    // The status line of SETUP and PLAY has a space before the line end, unlike that of DESCRIBE
    // and OPTIONS; these comparisons are byte for byte.
    EXPECT_EQ(a, "RTSP/1.0 200 OK \r\nCSeq: 3\r\nServer: KestroVanel Rtsp Server\r\n" + session +
                     "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    EXPECT_NE(b.find(session + "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"), std::string::npos);
    EXPECT_EQ(f.Ask("PLAY rtsp://h/30 RTSP/1.0\r\nCSeq: 5\r\n\r\n"),
              "RTSP/1.0 200 OK \r\nCSeq: 5\r\nServer: KestroVanel Rtsp Server\r\n" + session + "\r\n");
    EXPECT_EQ(f.protocol.GetState(), CRtspProtocol::kPlaying);
    f.Ask("TEARDOWN rtsp://h/30 RTSP/1.0\r\nCSeq: 6\r\n\r\n");
    EXPECT_EQ(f.protocol.GetState(), CRtspProtocol::kTornDown);

    // Numbers stay unique among the sessions that hold one.
    std::vector<std::unique_ptr<Fixture>> many;
    std::set<std::string> numbers;
    // All the fixtures stay alive in `many` until the test ends, so every number is still held
    // when the next is drawn, and a repeat would leave the set smaller than 500.
    for (int i = 0; i < 500; ++i) {
        // Held by pointer because growth of the vector would otherwise move the fixtures their
        // callbacks point to.
        many.push_back(std::make_unique<Fixture>());
        many.back()->Ask("SETUP rtsp://h/1/trackID=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP\r\n\r\n");
        numbers.insert(many.back()->protocol.SessionText());
    }
    EXPECT_EQ(numbers.size(), 500u);
}

}  // namespace
}  // namespace castlib
