#include "control/CTalk2VS.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "control/tests/TalkTestAudio.h"
#include "core/ClientContext.h"
#include "media/Base64.h"
#include "sim/SimCamera.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using tarvo::testsupport::WaitFor;

constexpr size_t kEnoughSamples = 8000;  // one second

std::shared_ptr<ClientContext> Client(uint16_t port, int sourceKind, int channelCode)
{
    auto client = std::make_shared<ClientContext>();
    client->host = "127.0.0.1";
    client->port = port;
    client->sourceKind = sourceKind;
    client->params.channelCode = channelCode;
    return client;
}

// Raw samples that ffmpeg decodes from a raw stream of the format.
std::vector<int16_t> FfmpegDecode(const char* format, const char* rate, const std::string& stream)
{
    const auto dir = std::filesystem::temp_directory_path() / ("talk_ffmpeg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    tarvo::testsupport::WriteFile(dir / "in", reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", format};
    if (std::string(format) != "g722")  // the G.722 reader knows its rate
        args.insert(args.end(), {"-ar", rate, "-ac", "1"});
    args.insert(args.end(), {"-i", (dir / "in").string(), "-f", "s16le", "-acodec", "pcm_s16le", "-ar", rate,
                             (dir / "out.raw").string()});
    const int status = tarvo::testsupport::RunProgram(args);
    EXPECT_EQ(status, 0);
    std::vector<int16_t> pcm;
    if (status == 0) {
        const std::vector<uint8_t> raw = tarvo::testsupport::ReadFile(dir / "out.raw");
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            pcm.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
    }
    std::filesystem::remove_all(dir);
    return pcm;
}

struct TalkCase {
    const char* name;
    int sourceKind;
    const char* answer;   // the camera's second reply line
    const char* request;  // expected request
    int frameCodec;       // what the frames are encoded with
    double minSnrDb;
};

class TalkToCamera : public ::testing::TestWithParam<TalkCase> {};

// The camera receives packets with the 8-byte head and voice-engine frames,
// and decodes the tone with the codec's fidelity.
TEST_P(TalkToCamera, SendsPacketsTheCameraDecodes)
{
    const TalkCase& c = GetParam();
    devsim::SimCamera camera;
    camera.Talk().SetAnswer(c.answer);
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());

    CTalk2VS talk(Client(server.Port(), c.sourceKind, 3));
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Decoded().size() >= kEnoughSamples; }, 10000));
    talk.Stop();

    EXPECT_EQ(talk.TalkCodec(), c.frameCodec);
    ASSERT_FALSE(camera.Talk().Openings().empty());
    EXPECT_EQ(camera.Talk().Openings()[0], c.request);
    for (const devsim::SimTalkPacket& p : camera.Talk().Packets()) {
        ASSERT_GE(p.frame.size(), 4u);
        EXPECT_EQ(p.lengthField, p.frame.size());
        EXPECT_EQ(p.frame.substr(0, 2), std::string("\x00\x01", 2));
        const size_t words = static_cast<uint8_t>(p.frame[2]) | static_cast<uint8_t>(p.frame[3]) << 8;
        EXPECT_EQ(words * 2 + 4, p.frame.size());
    }
    EXPECT_GT(testing::ToneSnrDb(camera.Talk().Decoded()), c.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TalkToCamera,
    ::testing::Values(
        TalkCase{"OwnServerMulaw", 1, "@0@1@2@", "CMD:TALK MCTP/1.0 CS\n@3@2@\nEND\n", 2, 30.0},
        TalkCase{"OwnServerAlaw", 1, "@0@1@1@", "CMD:TALK MCTP/1.0 CS\n@3@2@\nEND\n", 1, 30.0},
        TalkCase{"OtherDeviceG726", 255, "@0@1@6@", "CMD:TALK MCTP/1.0 CS\n@3@16@\nEND\n", 6, 15.0}),
    [](const ::testing::TestParamInfo<TalkCase>& p) { return std::string(p.param.name); });

// A two-value answer keeps the codec: G.711 mu-law, never an unset one.
TEST(CTalk2VS, TwoValueAnswerTalksMulaw)
{
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@0@1@");
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    CTalk2VS talk(Client(server.Port(), 1, 0));
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Decoded().size() >= kEnoughSamples; }, 10000));
    talk.Stop();
    EXPECT_EQ(talk.TalkCodec(), 2);
    EXPECT_GT(testing::ToneSnrDb(camera.Talk().Decoded()), 30.0);

    // The same stream decoded by ffmpeg carries the tone too.
    const std::vector<int16_t> pcm = FfmpegDecode("mulaw", "8000", camera.Talk().MulawStream());
    EXPECT_GE(pcm.size(), kEnoughSamples);
    EXPECT_GT(testing::ToneSnrDb(pcm), 30.0);
}

// Codec 9 named by a device of another kind is encoded with G.722 from a
// 16000 Hz capture (never with an encoder set up for another codec): 80-byte
// frames without the engine's head, which ffmpeg decodes to the tone.
TEST(CTalk2VS, G722ForCodecNineOnAnyDevice)
{
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@0@1@9@");
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    CTalk2VS talk(Client(server.Port(), 255, 0));
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Packets().size() >= 100; }, 10000));
    talk.Stop();
    EXPECT_EQ(talk.TalkCodec(), 9);
    std::string g722;
    for (const devsim::SimTalkPacket& p : camera.Talk().Packets()) {
        EXPECT_EQ(p.lengthField, 80u);
        g722 += p.frame;
    }
    // The disk driver reads the 8000 Hz tone file at 16000 Hz: the tone is
    // twice as high at twice the rate, so the same fit applies.
    const std::vector<int16_t> pcm = FfmpegDecode("g722", "16000", g722);
    EXPECT_GE(pcm.size(), 2 * kEnoughSamples);
    EXPECT_GT(testing::ToneSnrDb(pcm, 1600), 15.0);
}

// A refusal (second value not 1) is retried; the camera that goes away and
// comes back on its port gets the talk again without a word to the caller.
TEST(CTalk2VS, RetriesRefusalAndReconnectsWhenTheCameraReturns)
{
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@1@0@");
    auto server = std::make_unique<devsim::SimServer>(camera);
    ASSERT_TRUE(server->Start());
    const uint16_t port = server->Port();
    CTalk2VS talk(Client(port, 1, 0), 1);
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Openings().size() >= 2; }, 5000));
    EXPECT_EQ(camera.Talk().Sessions(), 0);

    camera.Talk().SetAnswer("@0@1@2@");
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Sessions() == 1 && talk.Running(); }, 5000));
    server->Stop();
    EXPECT_EQ(camera.Talk().OpenSessions(), 0);
    server = std::make_unique<devsim::SimServer>(camera);
    ASSERT_TRUE(server->Start(port));
    camera.Talk().Clear();
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Sessions() == 1 && camera.Talk().Decoded().size() >= 1600; },
                        10000));
    talk.Stop();
    EXPECT_EQ(camera.Talk().OpenSessions(), 0);
}

// A codec the voice engine cannot encode (AAC, 8) ends the talk: no frame
// is ever encoded with an encoder that was not set up.
TEST(CTalk2VS, CodecWithoutEncoderEndsTheTalk)
{
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@0@1@8@");
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    CTalk2VS talk(Client(server.Port(), 1, 0));
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return !talk.IsRunning(); }, 5000));
    EXPECT_EQ(camera.Talk().Sessions(), 1);
    EXPECT_TRUE(camera.Talk().Packets().empty());
    talk.Stop();
}

// Stopping a talk that waits between attempts ends within one step.
TEST(CTalk2VS, StopsWhileWaitingToRetry)
{
    devsim::SimCamera camera;
    camera.Talk().SetAnswer("@0@0@");
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    CTalk2VS talk(Client(server.Port(), 1, 0));
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return !camera.Talk().Openings().empty(); }, 5000));
    talk.Stop();
    EXPECT_FALSE(talk.IsRunning());
}

// A recorder is opened with the 200-byte "vq_talk" block, answers "ok", gets
// the channel (channel code / 10) and then bare mu-law payloads; an opener
// answered with anything but "ok" is retried.
TEST(CTalk2VS, TalksToARecorder)
{
    devsim::SimRecorder recorder;
    devsim::SimTalkEndpoint* const endpoint = &recorder.Talk();
    endpoint->Clear();
    endpoint->SetRecorderRefusal("no");
    devsim::SimServer server(recorder);
    ASSERT_TRUE(server.Start());
    auto client = Client(server.Port(), 2, 25);
    std::snprintf(client->params.user, sizeof client->params.user, "%s", "admin");
    std::snprintf(client->params.password, sizeof client->params.password, "%s", "pw");
    CTalk2VS talk(client, 1);
    ASSERT_TRUE(talk.StartTalk());
    ASSERT_TRUE(WaitFor([&] { return endpoint->Openings().size() >= 2; }, 5000));
    EXPECT_EQ(endpoint->Sessions(), 0);
    endpoint->SetRecorderRefusal("");
    ASSERT_TRUE(WaitFor([&] { return endpoint->Decoded().size() >= kEnoughSamples; }, 10000));
    talk.Stop();

    const std::string account = "admin:pw";
    EXPECT_EQ(endpoint->Openings().back(), "vq_talk&" + EncodeLoginToken(account.data(), account.size()) + "&end");
    EXPECT_EQ(endpoint->RecorderChannels(), std::vector<std::string>{"2"});
    EXPECT_EQ(talk.TalkCodec(), 2);
    EXPECT_GT(testing::ToneSnrDb(endpoint->Decoded()), 30.0);
    endpoint->Clear();
}

}  // namespace
}  // namespace devlink
